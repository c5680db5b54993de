#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

namespace vx {

class ApiClient;
class Clock;
class ConnectionCues;
class FullVpnAttempt;
class GameSessionKeeperBridge;
class ProbeRound;
class SubscriptionConnect;
class UserStorage;
class VpnCoreApi;

// The opened user storage at the moment of asking (the store may have been reloaded since).
using UserStorageSource = std::function<QCoro::Task<std::shared_ptr<UserStorage>>()>;

// Everything the connection controller works with, handed in once by its provider (vpnProvider)
// so that no part of it looks a service up while it runs.
struct VpnControllerServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<VpnCoreApi> core;
    std::shared_ptr<ApiClient> api;
    UserStorageSource storage;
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
};

}  // namespace vx
