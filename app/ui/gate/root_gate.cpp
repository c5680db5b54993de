#include "app/ui/gate/root_gate.h"

namespace vx::ui {

void RootGate::setInputs(const RootGateInputs& inputs) {
    const RootScreen next = chooseRootScreen(inputs);
    const bool codeChanged = next == RootScreen::loginLink && inputs.loginLinkCode != _inputs.loginLinkCode;
    _inputs = inputs;
    if (next == _screen && !codeChanged) return;
    _screen = next;
    emit screenChanged();
}

QVariantMap RootGate::screenProperties() const {
    QVariantMap properties;
    if (_screen == RootScreen::loginLink && _inputs.loginLinkCode) {
        properties.insert(QStringLiteral("initialCode"), QString::fromStdString(*_inputs.loginLinkCode));
    }
    return properties;
}

}  // namespace vx::ui
