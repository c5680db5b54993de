/*
 * Puts the screens' narrow connection interface over the VPN controller by plain forwarding.
 * Screens hold the interface, the adapter holds the controller, and state, subscriptions and tasks
 * come straight from the controller. The adapter adds no state and no error handling of its own.
 */
#include "app/screen_models/connection_actions.h"

#include "app/connection/controller/vpn_controller.h"

namespace vx {
namespace {

class ControllerActions final : public ConnectionActions {
public:
    explicit ControllerActions(std::shared_ptr<VpnController> controller) : _controller(std::move(controller)) {}

    const VpnState& state() const override { return _controller->state(); }
    Subscription listen(std::function<void(const VpnState&)> onChange) override {
        return _controller->listen(std::move(onChange));
    }
    QCoro::Task<> toggleConnection() override { return _controller->toggleConnection(); }
    QCoro::Task<> setMode(VpnMode mode) override { return _controller->setMode(mode); }
    QCoro::Task<> retryVpnPermission() override { return _controller->retryVpnPermission(); }
    QCoro::Task<bool> openVpnSettings() override { return _controller->openVpnSettings(); }
    void accountSignedIn() override { _controller->accountSignedIn(); }

    QCoro::Task<> applyFullVpnLocationChoice() override { return _controller->applyFullVpnLocationChoice(); }

private:
    // Shared ownership keeps the controller alive as long as this adapter. Must not be null, as
    // each method dereferences it.
    std::shared_ptr<VpnController> _controller;
};

}  // namespace

std::shared_ptr<ConnectionActions> connectionActionsOver(std::shared_ptr<VpnController> controller) {
    return std::make_shared<ControllerActions>(std::move(controller));
}

}  // namespace vx
