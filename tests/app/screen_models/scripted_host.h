#pragma once
// A window for the side screens' models: records what they show and answers every dialog the
// same scripted way, after `dialogTakes` on `clock` when both are set.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/time/clock.h"
#include "app/screen_models/screen_host.h"

namespace vx::test {

class ScriptedHost final : public ScreenHost {
public:
    std::optional<bool> answer;  // none: the dialog is dismissed
    bool urlAccepted = true;
    std::function<void()> inLogin;  // runs while the login screen is open
    std::shared_ptr<Clock> clock;
    std::chrono::milliseconds dialogTakes{0};

    std::vector<std::string> snacks;
    std::vector<std::string> dialogs;  // titles
    std::vector<std::string> dialogTexts;
    std::vector<std::string> opened;
    std::vector<std::string> copied;  // through copyInto()
    int logins = 0;
    int poppedToFirst = 0;
    CancellationSource gone;  // leaving()

    CancellationToken leaving() const override { return gone.token(); }

    std::function<void(std::string)> copyInto() {
        return [this](std::string text) { copied.push_back(std::move(text)); };
    }

    QCoro::Task<bool> confirm(ConfirmDialog dialog) override {
        dialogs.push_back(std::move(dialog.title));
        dialogTexts.push_back(std::move(dialog.text));
        if (clock && dialogTakes.count() > 0) co_await clock->sleep(dialogTakes);
        co_return answer.value_or(false);
    }
    QCoro::Task<bool> showDisclosure(VpnDisclosureTexts) override { co_return false; }
    void snack(std::string text, std::chrono::milliseconds) override { snacks.push_back(std::move(text)); }
    QCoro::Task<bool> openLink(std::string address) override {
        opened.push_back(std::move(address));
        co_return urlAccepted;
    }
    QCoro::Task<std::optional<std::string>> clipboardText() override { co_return std::nullopt; }
    bool canGoBack() const override { return true; }
    void closeSelf(std::optional<bool>) override {}
    void popToFirst() override { ++poppedToFirst; }
    QCoro::Task<std::optional<bool>> pushLogin(LoginRequest) override {
        ++logins;
        if (inLogin) inLogin();
        co_return std::nullopt;
    }
    QCoro::Task<> pushCabinet() override { co_return; }
};

}  // namespace vx::test
