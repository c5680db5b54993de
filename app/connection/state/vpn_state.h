#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/tunnel_config/subscription/subscription_config.h"
#include "app/connection/state/connection_status.h"
#include "app/connection/state/vpn_error_action.h"
#include "app/connection/state/vpn_mode.h"

namespace vx {

// What copyWith changes; every field left empty keeps the current value.
struct VpnStateChange {
    std::optional<ConnectionStatus> connection;
    std::optional<bool> trafficUnverified;
    std::optional<VpnMode> mode;
    std::optional<std::int64_t> pingMs;
    std::optional<std::int64_t> jitterMs;
    std::optional<double> burstScore;
    std::optional<std::string> node;
    std::optional<std::string> errorMessage;
    std::optional<VpnErrorAction> errorAction;
    // With a new message: whether it reports the account's state (see VpnState).
    bool errorOfAccount = false;
    std::optional<SubscriptionConfig> subscription;
    std::optional<std::string> attemptLocation;
    bool clearError = false;
};

// The connection as the whole application sees it. Immutable in use: the controller replaces it
// by copying, so a kept value is a snapshot.
struct VpnState {
    ConnectionStatus connection = ConnectionStatus::disconnected;
    // The tunnel is up but traffic through it is not (or no longer) proven.
    bool trafficUnverified = false;
    VpnMode mode = VpnMode::off;
    std::int64_t pingMs = 0;
    std::int64_t jitterMs = 0;
    double burstScore = 0.0;
    std::string node;
    std::optional<std::string> errorMessage;
    VpnErrorAction errorAction = VpnErrorAction::none;
    // The error reports the account's state (a refused session, no access, a session not yet
    // restored), which a sign-in ends.
    bool errorOfAccount = false;
    // The configuration the running tunnel was started with. copyWith never clears it; only
    // publishing the initial state does.
    std::optional<SubscriptionConfig> subscription;
    // Where the Full VPN attempt under way goes, "<default>" for the default route: a choice made
    // since is not where it goes. None before a connect's first attempt; it goes with any change
    // of status, as the traffic flag does.
    std::optional<std::string> attemptLocation;

    // The one "off" value: disconnected, mode off, no error, no node, no configuration.
    static const VpnState& initial();

    VpnState copyWith(const VpnStateChange& change) const;
};

}  // namespace vx
