#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

namespace vx {

// What a view model needs of the window that shows it: the views implement it over the shell's
// navigator, dialog service and snack-bar host; tests script it.
class ScreenHost {
public:
    static constexpr std::chrono::milliseconds kSnackDefault{4000};

    virtual ~ScreenHost() = default;

    // False once the screen has left the navigator: late steps change nothing on it.
    virtual bool mounted() const = 0;
    virtual void showSnack(std::string text, std::chrono::milliseconds duration = kSnackDefault) = 0;
    // A two-button dialog ("ОТМЕНА" and `confirmLabel`): true, false, or none when dismissed.
    virtual QCoro::Task<std::optional<bool>> confirm(std::string title, std::string text, std::string confirmLabel) = 0;
    // Opens the login screen in its ordinary sign-in mode and completes when it closes.
    virtual QCoro::Task<> openLogin() = 0;
    // Returns the navigator to its first route.
    virtual void popToFirst() = 0;
    // Opens an address with the system's default handler; false when the system refused.
    virtual QCoro::Task<bool> openUrl(std::string address) = 0;
    virtual void copyText(std::string text) = 0;
};

}  // namespace vx
