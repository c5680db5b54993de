/*
 * Answers every profile call from a field that the test fills beforehand, without a network or a
 * wait. Each call first appends its token to one shared list, so the list gives the number and
 * order of calls across all methods, the failing one included. The answers are copies and stay in
 * place, so a repeated call gets the same one until the test changes the field.
 */
#pragma once
// The profile calls as scripted answers, recording what was asked.

#include <optional>
#include <string>
#include <vector>

#include "app/screen_models/profile_source.h"

namespace vx::test {

class FakeProfile final : public ProfileSource {
public:
    Devices devicesAnswer;
    History historyAnswer;
    std::optional<NotificationPrefs> prefsAnswer;
    bool saveAnswer = true;
    std::optional<ReferralStatus> statusAnswer;  // none: the call fails
    ReferralHistory referralHistoryAnswer;

    std::vector<std::optional<std::string>> tokens;  // of every call
    std::vector<NotificationPrefs> saved;

    QCoro::Task<Devices> devices(std::optional<std::string> token) override {
        tokens.push_back(token);
        Devices answer = devicesAnswer;
        co_return answer;
    }
    QCoro::Task<History> history(std::optional<std::string> token) override {
        tokens.push_back(token);
        History answer = historyAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<NotificationPrefs>> notificationPrefs(std::optional<std::string> token) override {
        tokens.push_back(token);
        std::optional<NotificationPrefs> answer = prefsAnswer;
        co_return answer;
    }
    // The preferences are recorded even when the scripted answer is a failure, and they do not
    // flow back into prefsAnswer.
    QCoro::Task<bool> setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs) override {
        tokens.push_back(token);
        saved.push_back(prefs);
        co_return saveAnswer;
    }
    QCoro::Task<ReferralStatus> referralStatus(std::optional<std::string> token) override {
        tokens.push_back(token);
        // Thrown inside the coroutine, so the failure reaches whoever awaits the task.
        if (!statusAnswer) throw std::runtime_error("referral status failed");
        ReferralStatus answer = *statusAnswer;
        co_return answer;
    }
    QCoro::Task<ReferralHistory> referralHistory(std::optional<std::string> token) override {
        tokens.push_back(token);
        ReferralHistory answer = referralHistoryAnswer;
        co_return answer;
    }
};

}  // namespace vx::test
