#pragma once

#include <functional>
#include <memory>

#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include "app/screen_models/screen_host.h"
#include "app/ui/shell/platform_seams.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {

// A screen's window as the shell gives it: the dialog service, the snack bars, the navigator,
// the link opener and the clipboard. "Self" is the screen's own item, closed only while it is
// the top screen, so a close never takes a screen below it; the host's dialogs are withdrawn
// (answered as dismissed) once that item is popped or destroyed, or once the stay it was given
// ends. UI thread only.
class ShellScreenHost final : public ScreenHost {
public:
    static inline const QUrl kDisclosureDialog{QStringLiteral("qrc:/Veltrix/screens/disclosure/VpnDisclosureDialog.qml")};
    static inline const QUrl kLoginScreen{QStringLiteral("qrc:/Veltrix/screens/login/LoginScreen.qml")};
    static inline const QUrl kCabinetScreen{QStringLiteral("qrc:/Veltrix/screens/cabinet/PersonalCabinetRoute.qml")};

    ShellScreenHost(ShellServices& shell, std::shared_ptr<LinkOpener> links, std::shared_ptr<ClipboardAccess> clipboard);

    void setSelf(QQuickItem* screen);
    // For a host without an item of its own (the gate's home page): `stay` is cancelled when its
    // screen leaves the window, and the next stay replaces it when the screen comes back.
    void setStay(CancellationToken stay) { _stay = std::move(stay); }

    CancellationToken leaving() const override;
    // Where a pushed login screen finds the action it was pushed with.
    void setLoginActionSink(std::function<void(LoginRequest)> sink) { _loginSink = std::move(sink); }

    QCoro::Task<bool> confirm(ConfirmDialog dialog) override;
    QCoro::Task<bool> showDisclosure(VpnDisclosureTexts texts) override;
    void snack(std::string text, std::chrono::milliseconds shown) override;
    QCoro::Task<bool> openLink(std::string address) override;
    QCoro::Task<std::optional<std::string>> clipboardText() override;
    bool canGoBack() const override;
    void closeSelf(std::optional<bool> answer) override;
    void popToFirst() override;
    QCoro::Task<std::optional<bool>> pushLogin(LoginRequest request) override;
    QCoro::Task<> pushCabinet() override;

private:
    QPointer<ShellServices> _shell;
    std::shared_ptr<LinkOpener> _links;
    std::shared_ptr<ClipboardAccess> _clipboard;
    QPointer<QQuickItem> _self;
    bool _selfSet = false;
    CancellationSource _selfGone;
    CancellationToken _stay;
    std::function<void(LoginRequest)> _loginSink;
};

// The dialog service's look of a screen's confirmation.
ConfirmLook confirmLookOf(const ConfirmDialog& dialog);

}  // namespace vx::ui
