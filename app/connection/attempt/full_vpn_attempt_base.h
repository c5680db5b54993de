#pragma once

#include <memory>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/full_vpn_attempt.h"

namespace vx {

class VpnCoreApi;

// The Full VPN attempt's fixed order of steps, the same for every way of preparing and proving:
//   prepare the configuration (a subclass: fetch and build it);
//   an attempt made obsolete meanwhile ends as superseded, whatever the prepare did;
//   stop the older core (the default cause), ask for the VPN permission (VpnPermissionDenied);
//   start the core within what is left of the budget; a failed start stops it ("full_start_failed");
//   mark the traffic check, then prove the data path (a subclass); a failed proof stops the core
//   ("full_datapath_unverified");
//   an attempt made obsolete by then stops the core and ends as superseded;
//   publish the connected state.
class FullVpnAttemptBase : public FullVpnAttempt {
public:
    explicit FullVpnAttemptBase(std::shared_ptr<VpnCoreApi> core);

    QCoro::Task<> connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) final;

protected:
    // The configuration to start; throws what the fetch or the conversion throws.
    virtual QCoro::Task<SubscriptionConfig> prepare(std::shared_ptr<AttemptPort> port,
                                                    FullVpnAttemptRequest request) = 0;
    // Completes once traffic is proven to flow through the started core; throws otherwise.
    virtual QCoro::Task<> proveDataPath(std::shared_ptr<AttemptPort> port, SubscriptionConfig config) = 0;

private:
    std::shared_ptr<VpnCoreApi> _core;
};

}  // namespace vx
