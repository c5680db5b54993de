#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/screen_models/vpn_disclosure_texts.h"

namespace vx {

// A confirmation dialog: the cancelling button answers false, the confirming one true, and closing
// it any other way counts as no.
struct ConfirmDialog {
    std::string title;
    std::string text;
    std::string cancelLabel = "ОТМЕНА";
    std::string confirmLabel;
    std::string icon;            // beside the title; none when empty
    bool confirmFilled = false;  // the confirming button filled instead of a text button
};

// How another screen opens the login screen.
struct LoginRequest {
    bool finishMode = false;
    // Run while the device switches to another account (finish mode only).
    std::function<QCoro::Task<>()> beforeAccountChange;
    std::optional<std::string> initialCode;
};

// What a screen asks of the window it lives in: dialogs, snack bars, links, the clipboard and the
// routes. One host per screen: "self" is the route of the screen that holds it. The dialogs a host
// shows go with its screen: once the screen leaves the window they answer as dismissed. UI thread
// only.
class ScreenHost {
public:
    static constexpr std::chrono::milliseconds kSnackShown{4000};

    virtual ~ScreenHost() = default;

    // Cancelled once the screen has left the window (closed, or replaced by the gate); a host
    // that never learns it answers a token that is never cancelled.
    virtual CancellationToken leaving() const { return {}; }

    virtual QCoro::Task<bool> confirm(ConfirmDialog dialog) = 0;
    virtual QCoro::Task<bool> showDisclosure(VpnDisclosureTexts texts) = 0;
    virtual void snack(std::string text, std::chrono::milliseconds shown = kSnackShown) = 0;
    // False when the address cannot be parsed, the launch fails or the system declines.
    virtual QCoro::Task<bool> openLink(std::string address) = 0;
    // None when the clipboard holds no text.
    virtual QCoro::Task<std::optional<std::string>> clipboardText() = 0;

    virtual bool canGoBack() const = 0;
    // Removes this screen's own route, whatever lies above or below it; nothing when it is gone.
    virtual void closeSelf(std::optional<bool> answer) = 0;
    // Leaves only the first route.
    virtual void popToFirst() = 0;
    // Pushes the login screen; its answer, or none when it was closed another way.
    virtual QCoro::Task<std::optional<bool>> pushLogin(LoginRequest request) = 0;
    // Completes when the cabinet is closed again.
    virtual QCoro::Task<> pushCabinet() = 0;
};

}  // namespace vx
