#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/connection/state/vpn_state.h"
#include "app/foundation/async/subscription.h"

namespace vx {

class VpnController;

// What the screens read of the connection and ask of it. UI thread only.
class ConnectionActions {
public:
    virtual ~ConnectionActions() = default;

    virtual const VpnState& state() const = 0;
    [[nodiscard]] virtual Subscription listen(std::function<void(const VpnState&)> onChange) = 0;

    virtual QCoro::Task<> toggleConnection() = 0;
    virtual QCoro::Task<> setMode(VpnMode mode) = 0;
    virtual QCoro::Task<> retryVpnPermission() = 0;
    // False when the platform has no VPN settings page to open.
    virtual QCoro::Task<bool> openVpnSettings() = 0;
    // A sign-in succeeded: an error that reported the account's state no longer holds.
    virtual void accountSignedIn() = 0;
    // Moves a Full VPN connection that is up or on its way to the newly chosen location; nothing
    // otherwise.
    virtual QCoro::Task<> applyFullVpnLocationChoice() = 0;
};

// Over the process's connection controller.
std::shared_ptr<ConnectionActions> connectionActionsOver(std::shared_ptr<VpnController> controller);

}  // namespace vx
