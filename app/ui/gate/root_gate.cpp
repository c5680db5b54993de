/*
 * Turns the watched inputs into one current screen and signals only when that screen, or the code
 * of a login link, changes. The inputs and the choice are stored before the signal, so a listener
 * that reads the page and its properties gets a matching pair.
 */
#include "app/ui/gate/root_gate.h"

#include "app/foundation/log/log.h"

namespace vx::ui {

void RootGate::setInputs(const RootGateInputs& inputs) {
    const RootScreen next = chooseRootScreen(inputs);
    // A second login link keeps the same screen but has to bring its own code: going from "A" to
    // "B" signals again, while "A" twice stays quiet.
    const bool codeChanged = next == RootScreen::loginLink && inputs.loginLinkCode != _inputs.loginLinkCode;
    _inputs = inputs;
    if (next == _screen && !codeChanged) return;
    _screen = next;
    vx::logLine(vx::log_tags::kScreensV1, std::string("gate shows ") + rootScreenName(next));
    emit screenChanged();
}

QUrl RootGate::pageOf(RootScreen screen) {
    switch (screen) {
        case RootScreen::splash:
            return QUrl(QStringLiteral("qrc:/Veltrix/screens/startup/SplashScreen.qml"));
        case RootScreen::home:
            return QUrl(QStringLiteral("qrc:/Veltrix/screens/home/HomeScreen.qml"));
        case RootScreen::updateRequired:
            return QUrl(QStringLiteral("qrc:/Veltrix/screens/update/UpdateRequiredScreen.qml"));
        case RootScreen::giftVpnStart:
        case RootScreen::storePassStart:
            return QUrl(QStringLiteral("qrc:/Veltrix/screens/store_start/StoreStartRoute.qml"));
        case RootScreen::loginLink:
            return QUrl(QStringLiteral("qrc:/Veltrix/screens/login/LoginScreen.qml"));
    }
    return {};
}

QVariantMap RootGate::screenProperties() const {
    QVariantMap properties;
    // A login link without a code still passes initialCode, as an empty string; the other screens
    // get an empty map.
    if (_screen == RootScreen::loginLink && _inputs.loginLinkCode) {
        properties.insert(QStringLiteral("initialCode"), QString::fromStdString(*_inputs.loginLinkCode));
    }
    return properties;
}

}  // namespace vx::ui
