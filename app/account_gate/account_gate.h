#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"

namespace vx {

// What the gate needs of the screen that calls it; the screens implement it over their window.
class AccountGateScreen {
public:
    virtual ~AccountGateScreen() = default;
    virtual bool mounted() const = 0;
    // Shows the account-required dialog with `text`: true for "Перейти в профиль", false for
    // "Отмена", none when it was dismissed otherwise.
    virtual QCoro::Task<std::optional<bool>> askForAccount(std::string text) = 0;
    // Opens the personal cabinet and completes when it is closed.
    virtual QCoro::Task<> openCabinet() = 0;
};

// Lets an action that needs a linked account go on, or explains why it cannot and offers the
// cabinet. Keeps no state. UI thread only.
struct AccountGate {
    // From opening the cabinet to its closing, on the monotonic clock, inclusive.
    static constexpr std::chrono::seconds kResumeWindow{600};
    static constexpr const char* kTitle = "Нужен аккаунт";
    static constexpr const char* kReauthText = "Нужно повторно подтвердить аккаунт — это делается в профиле.";
    static constexpr const char* kSignInText = "Для подключения войдите в профиль.";
    static constexpr const char* kCancelLabel = "Отмена";
    static constexpr const char* kOpenCabinetLabel = "Перейти в профиль";

    // True: the caller may go on now. Any doubt answers false; never fails.
    static QCoro::Task<bool> ensureLinked(std::shared_ptr<AccountGateScreen> screen, ProviderContainer& container,
                                          std::function<bool()> resumeWhile = {});
};

}  // namespace vx
