#pragma once

#include <exception>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/connection/controller/connect_failure_site.h"
#include "app/connection/controller/vpn_controller_services.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/time/clock.h"

namespace vx {

// How a failed mode request ends: the classified state, the one retry after a late session
// restore, and the VPN permission step. UI thread only; owned by the controller.
class ConnectFailureHandler {
public:
    static constexpr Clock::Duration kSessionRestoreWait = std::chrono::seconds(4);

    struct FailedApply {
        VpnState previous;  // the state before the request
        bool coreStarted = false;
        VpnMode mode = VpnMode::off;
        bool automatic = false;
    };

    ConnectFailureHandler(ConnectFailureSite& site, const VpnControllerServices& services);

    // Publishes how the request ends, or retries it once; rethrows only what the retry (or the
    // wait before it) throws.
    QCoro::Task<> handle(std::exception_ptr failure, FailedApply apply);

    // Asks for the VPN permission. Refused or failed: publishes the disconnected state with the
    // text and the repair action, and remembers the mode being connected (else `baseMode`).
    QCoro::Task<bool> ensureVpnPermission(VpnMode baseMode);
    std::optional<VpnMode> permissionDeniedMode() const { return _permissionDeniedMode; }
    void clearPermissionDenied() { _permissionDeniedMode.reset(); }

private:
    // True when a failure must keep the tunnel's state: a core of ours still runs.
    QCoro::Task<bool> _sessionStillLiveAfterFailure(bool coreStarted);
    // Keeps or restores what the running tunnel shows after a failure its request could not undo.
    void _keepLiveTunnel(const VpnState& previous, const std::string& message, bool ofAccount = false);
    void _publishFailure(ConnectionStatus connection, const std::string& message, const VpnState& previous,
                         bool ofAccount = false);
    void _teardownGameKeeper();

    ConnectFailureSite& _site;
    VpnControllerServices _services;
    bool _sessionRetryInFlight = false;
    std::optional<VpnMode> _permissionDeniedMode;
};

}  // namespace vx
