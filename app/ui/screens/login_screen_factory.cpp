/*
 * Builds one login model per screen, each with its own host, over services they have in common. An
 * action left through expect waits for the next open, which uses it up.
 */
#include "app/ui/screens/login_screen_factory.h"

namespace vx::ui {

LoginScreenFactory::LoginScreenFactory(LoginViewModel::Services services,
                                       std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent)
    : QObject(parent), _services(std::move(services)), _hostFor(std::move(hostFor)) {
    // One for every screen: a sign-in finishes after its screen is rebuilt, and the new one shows it.
    if (!_services.signIn) _services.signIn = LoginViewModel::signInOver(_services);
}

QObject* LoginScreenFactory::open(QQuickItem* screen, bool finishMode, const QString& initialCode) {
    LoginViewModel::Options options;
    options.finishMode = finishMode;
    // A blank code counts as none: "  " leaves initialCode unset, while " 12 " is passed on with
    // its spaces.
    if (!initialCode.trimmed().isEmpty()) options.initialCode = initialCode.toStdString();
    // The action is taken only by a screen of the same finish mode but is dropped either way, so
    // it cannot reach a later screen it was not meant for.
    if (_next && _next->finishMode == finishMode) options.beforeAccountChange = std::move(_next->beforeAccountChange);
    _next.reset();
    LoginViewModel::Services services = _services;
    const std::shared_ptr<ShellScreenHost> host = _hostFor();
    host->setSelf(screen);
    services.host = host;
    return new LoginViewModel(std::move(options), std::move(services), screen);
}

}  // namespace vx::ui
