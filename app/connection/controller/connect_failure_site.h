#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/state/vpn_mode.h"
#include "app/connection/state/vpn_state.h"

namespace vx {


// What the failure handling needs of the controller whose request failed; the controller
// implements it privately.
class ConnectFailureSite {
public:
    virtual ~ConnectFailureSite() = default;

    virtual const VpnState& currentState() const = 0;
    // Publishes a new state through the controller.
    virtual void publish(VpnState next) = 0;
    // The controller is disposed: nothing more may be touched.
    virtual bool ownerGone() const = 0;
    // Another request waits behind the failed one.
    virtual bool requestWaiting() const = 0;
    // The tunnel that was up when the request began may still run (its core was not stopped yet).
    virtual bool olderTunnelMayRun() const = 0;
    // Whether a core of ours runs; false when the host cannot say.
    virtual QCoro::Task<bool> ourVpnRunning() = 0;
    // Applies the failed request again, as the same request: from its previous state and with its
    // mark of whether the tunnel that was up has been stopped.
    virtual QCoro::Task<> retryApply(VpnMode mode, bool automatic, VpnState previous, bool previousCoreStopped) = 0;
    // One "[action.v1]" line of the current request.
    virtual void actionLine(std::string_view event, std::optional<std::string> extra) = 0;
};

}  // namespace vx
