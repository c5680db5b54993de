#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/connection/state/vpn_mode.h"

namespace vx {

class ApiClient;
class Clock;
class ConnectionCues;
class FullVpnAttempt;
class GameSessionKeeperBridge;
class SubscriptionConnect;
class LocationController;
class ProbeRound;
class UserStorage;
class VpnCoreApi;
class VpnExceptionsRuntime;

// The opened user storage at the moment of asking (the store may have been reloaded since).
using UserStorageSource = std::function<QCoro::Task<std::shared_ptr<UserStorage>>()>;

// Everything the connection controller works with, handed in once by its provider (vpnProvider)
// so that no part of it looks a service up while it runs.
struct VpnControllerServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<VpnCoreApi> core;
    std::shared_ptr<ApiClient> api;
    UserStorageSource storage;
    // The opened user storage when it is at hand now, else null. Optional.
    std::function<std::shared_ptr<UserStorage>()> openedStorage;
    std::shared_ptr<FullVpnAttempt> attempt;
    // The probe round that the data-path gate and the survival check run.
    std::shared_ptr<ProbeRound> probeRound;
    std::shared_ptr<ConnectionCues> cues;
    std::shared_ptr<GameSessionKeeperBridge> gameKeeper;
    // The backend has rejected the session: the account must sign in again.
    std::function<void()> onSessionRejected;
    // The subscription-based path of the platforms that run one; none on this platform, where
    // every request but off runs as Full VPN. The only optional service.
    std::shared_ptr<SubscriptionConnect> subscriptionPath;
    // Start-up restore found this base mode (restoredBaseModeProvider). Optional.
    std::function<void(VpnMode)> onRestoredBaseMode;
    // The user's exceptions; none: tunnels start without any.
    std::shared_ptr<VpnExceptionsRuntime> exceptions;
    // The server locations of the moment; none (or no answer): every connect takes the default route.
    std::function<std::shared_ptr<LocationController>()> locations;
};

}  // namespace vx
