#pragma once
// A window for the view models: records what they show and answers their dialogs as scripted.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/clock.h"
#include "app/screen_models/screen_host.h"

namespace vx::test {

class ScriptedHost final : public ScreenHost {
public:
    bool isMounted = true;
    std::optional<bool> answer;  // the dialogs' answer
    bool urlAccepted = true;
    std::function<void()> inLogin;  // runs while the login screen is open
    std::shared_ptr<Clock> clock;   // with `dialogTakes`: the user takes that long to answer
    std::chrono::milliseconds dialogTakes{0};

    std::vector<std::string> snacks;
    std::vector<std::string> dialogs;  // titles
    std::vector<std::string> dialogTexts;
    std::vector<std::string> opened;
    std::vector<std::string> copied;
    int logins = 0;
    int poppedToFirst = 0;

    bool mounted() const override { return isMounted; }
    void showSnack(std::string text, std::chrono::milliseconds) override { snacks.push_back(std::move(text)); }
    QCoro::Task<std::optional<bool>> confirm(std::string title, std::string text, std::string) override {
        dialogs.push_back(std::move(title));
        dialogTexts.push_back(std::move(text));
        if (clock && dialogTakes.count() > 0) co_await clock->sleep(dialogTakes);
        co_return answer;
    }
    QCoro::Task<> openLogin() override {
        ++logins;
        if (inLogin) inLogin();
        co_return;
    }
    void popToFirst() override { ++poppedToFirst; }
    QCoro::Task<bool> openUrl(std::string address) override {
        opened.push_back(std::move(address));
        co_return urlAccepted;
    }
    void copyText(std::string text) override { copied.push_back(std::move(text)); }
};

}  // namespace vx::test
