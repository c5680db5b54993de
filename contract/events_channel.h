#pragma once
// The event channel "veltrix.vpn/events": the host's stream of core states. Each event is the map
// {kStateKey: text, kMessageKey: text}; both entries are always texts, the message may be empty.
// The host starts delivering when the application listens and stops when it cancels.

#include <array>
#include <string_view>

namespace vx::contract::events {

inline constexpr std::string_view kChannel = "veltrix.vpn/events";

inline constexpr std::string_view kStateKey = "state";
inline constexpr std::string_view kMessageKey = "message";

// The states this host raises.
inline constexpr std::string_view kIdle = "idle";
inline constexpr std::string_view kStarting = "starting";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kStopping = "stopping";
inline constexpr std::string_view kError = "error";
inline constexpr std::string_view kNetworkLost = "network_lost";
inline constexpr std::string_view kNetworkRestored = "network_restored";

inline constexpr std::array<std::string_view, 7> kRaisedStates = {
    kIdle, kStarting, kRunning, kStopping, kError, kNetworkLost, kNetworkRestored};

// The states of the product's other hosts, which the application understands as well; this host
// never raises them.
inline constexpr std::string_view kRevoked = "revoked";
inline constexpr std::string_view kRecovering = "recovering";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kRecovered = "recovered";
inline constexpr std::string_view kRecoveryCooldown = "recovery_cooldown";
inline constexpr std::string_view kRecoverySuppressed = "recovery_suppressed";
inline constexpr std::string_view kMissingRecoveryConfig = "missing_recovery_config";
inline constexpr std::string_view kRecoveryConfigDecryptFailed = "recovery_config_decrypt_failed";

// The message of the "network_lost" event that follows a "queryVpnState" answering true, a core
// exit and a network change while the core runs.
inline constexpr std::string_view kStateQueryMessage = "state query";

}  // namespace vx::contract::events
