/*
 * Gives the view models their dialogs, snack bars, links, clipboard and pushed screens without
 * tying them to the shell. Both kinds of dialog are opened with the token from leaving(), so they
 * end with the host's screen or, when it was given none, with the stay token. The shell is tested
 * before use: without it a confirmation answers false and a push brings no answer. Answers from
 * the disclosure and the login screen arrive as a QVariant and count only when it holds a bool.
 */
#include "app/ui/screens/shell_screen_host.h"

#include "app/ui/screens/link_relay.h"

namespace vx::ui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ShellScreenHost::ShellScreenHost(ShellServices& shell, std::shared_ptr<LinkOpener> links,
                                 std::shared_ptr<ClipboardAccess> clipboard)
    : _shell(&shell), _links(std::move(links)), _clipboard(std::move(clipboard)) {}

void ShellScreenHost::setSelf(QQuickItem* screen) {
    _self = screen;
    // A separate flag, so that leaving() goes on using the screen's own token after the item is
    // gone and does not fall back to the stay token.
    _selfSet = screen != nullptr;
    if (!screen || !_shell) return;
    // The callbacks hold a copy of the source and not `this`, so they do not depend on the host
    // being alive. Cancelling the copy has to reach tokens taken from `_selfGone`.
    CancellationSource gone = _selfGone;
    QObject::connect(screen, &QObject::destroyed, [gone]() mutable { gone.cancel(); });
    QQuickItem* const self = screen;
    // A closed screen's item may not be destroyed yet, so closing is watched besides destruction.
    // The signal tells of other screens too, hence the comparison; with `screen` as context the
    // connection goes when the item does.
    QObject::connect(&_shell->navigator(), &Navigator::screenClosed, screen, [gone, self](QQuickItem* closed) mutable {
        if (closed == self) gone.cancel();
    });
}

CancellationToken ShellScreenHost::leaving() const { return _selfSet ? _selfGone.token() : _stay; }

QCoro::Task<bool> ShellScreenHost::confirm(ConfirmDialog dialog) {
    QPointer<ShellServices> shell = _shell;
    if (!shell) co_return false;
    const bool answer = co_await shell->dialogs().confirm(confirmLookOf(dialog), leaving());
    co_return answer;
}

ConfirmLook confirmLookOf(const ConfirmDialog& dialog) {
    return {.title = q(dialog.title),
            .text = q(dialog.text),
            .cancelLabel = q(dialog.cancelLabel),
            .confirmLabel = q(dialog.confirmLabel),
            .icon = q(dialog.icon),
            .confirmFilled = dialog.confirmFilled};
}

QCoro::Task<bool> ShellScreenHost::showDisclosure(VpnDisclosureTexts texts) {
    QPointer<ShellServices> shell = _shell;
    if (!shell) co_return false;
    // Lives until the dialog has answered; the dialog's link opens through it.
    LinkRelay privacy(shell, _links, q(texts.privacyRefused));
    const QVariantMap properties{{QStringLiteral("title"), q(texts.title)},
                                 {QStringLiteral("firstParagraph"), q(texts.firstParagraph)},
                                 {QStringLiteral("secondParagraph"), q(texts.secondParagraph)},
                                 {QStringLiteral("privacyLink"), q(texts.privacyLink)},
                                 {QStringLiteral("privacyAddress"), q(texts.privacyAddress)},
                                 {QStringLiteral("links"), QVariant::fromValue<QObject*>(&privacy)},
                                 {QStringLiteral("declineLabel"), q(texts.decline)},
                                 {QStringLiteral("acceptLabel"), q(texts.accept)}};
    const QVariant answer = co_await shell->dialogs().show(kDisclosureDialog, properties, leaving());
    // Only the accepting button answers true; any other close is a "no".
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

void ShellScreenHost::snack(std::string text, std::chrono::milliseconds shown) {
    if (!_shell) return;
    _shell->snackBars().show({q(text), shown, {}, {}, Qt::white, {}});
}

QCoro::Task<bool> ShellScreenHost::openLink(std::string address) {
    // Any scheme may pass here, whereas LinkRelay takes only https. An address without one, such
    // as "page", is answered false and does not reach the opener.
    const QUrl link(q(address), QUrl::StrictMode);
    if (!link.isValid() || link.scheme().isEmpty()) co_return false;
    co_return _links && _links->open(link);
}

QCoro::Task<std::optional<std::string>> ShellScreenHost::clipboardText() {
    const QString text = _clipboard ? _clipboard->text() : QString();
    // A missing clipboard and an empty one look the same to the caller: no text.
    if (text.isEmpty()) co_return std::nullopt;
    co_return text.toStdString();
}

bool ShellScreenHost::canGoBack() const { return _shell && _shell->navigator().depth() > 0; }

void ShellScreenHost::closeSelf(std::optional<bool> answer) {
    // forcePop closes whatever is on top, so without the isTopScreen check a late call would close
    // a screen opened above this one.
    if (!_shell || !_self || !_self->property("isTopScreen").toBool()) return;
    // No answer travels as an invalid QVariant, which pushLogin reads as nullopt, distinct from an
    // explicit false.
    _shell->navigator().forcePop(answer ? QVariant(*answer) : QVariant());
}

void ShellScreenHost::popToFirst() {
    if (!_shell) return;
    // Pops without an answer until forcePop reports that nothing is left to close.
    while (_shell->navigator().forcePop()) {
    }
}

QCoro::Task<std::optional<bool>> ShellScreenHost::pushLogin(LoginRequest request) {
    QPointer<ShellServices> shell = _shell;
    if (!shell) co_return std::nullopt;
    const QVariantMap properties{{QStringLiteral("finishMode"), request.finishMode},
                                 {QStringLiteral("initialCode"), q(request.initialCode.value_or(""))}};
    // The sink must have the request before the push, since the new screen's model picks it up on
    // opening. The properties are built earlier still, because the move may empty the request's
    // code.
    if (_loginSink) _loginSink(std::move(request));
    const QVariant answer = co_await shell->navigator().push(kLoginScreen, properties);
    if (answer.typeId() != QMetaType::Bool) co_return std::nullopt;
    co_return answer.toBool();
}

QCoro::Task<> ShellScreenHost::pushCabinet() {
    QPointer<ShellServices> shell = _shell;
    if (!shell) co_return;
    co_await shell->navigator().push(kCabinetScreen);
}

}  // namespace vx::ui
