#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/attempt_port.h"
#include "app/connection/controller/vpn_controller_services.h"
#include "app/connection/state/vpn_state.h"
#include "app/connection/subscription/subscription_proof_gate.h"
#include "app/foundation/async/cancellation.h"
#include "app/providers/provider_container.h"
#include "app/tunnel_config/subscription/fallback_config.h"

namespace vx {

class SessionBearer;

// What the subscription-based path works with; all are required.
struct SubscriptionConnectServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<VpnCoreApi> core;
    std::shared_ptr<ApiClient> api;
    UserStorageSource storage;
    std::shared_ptr<FallbackConfig> fallback;
    std::shared_ptr<SubscriptionProofGate> gate;
    std::shared_ptr<SessionBearer> bearer;
    // The effective lite-mode setting; a failure counts as off.
    std::function<QCoro::Task<bool>()> liteMode;
    // Cancelled when the owner goes: a pause of the path ends at once and the attempt as superseded.
    CancellationToken lifetime;
};

// What the controller hands the path for one request.
struct SubscriptionConnectRequest {
    VpnMode mode = VpnMode::vorn;
    std::string chatId;         // already checked usable
    VpnState previous;          // the state before the request
    bool automatic = false;
    std::int64_t generation = 0;  // ask the port whether this is still current
};

// The second connect path, for every mode but gamingFirst on the platforms that run it (this
// product runs every request as Full VPN and never builds one): fetch the account's ready core
// configuration for the mode, else use the copy stored for that account and mode, else the
// packaged one; repair it, start the core, prove the data path, store the mode and publish the
// connected state. A fetch slower than its bound lets the path go on with the stored copy while
// the fetch runs on; its late answer refreshes the copy only while the account and the session's
// request generation are those it was asked for. Throws the typed failures the controller
// classifies. UI thread only.
class SubscriptionConnect {
public:
    static constexpr Clock::Duration kBoundWithCopy = std::chrono::milliseconds(2500);
    static constexpr Clock::Duration kBoundWithoutCopy = std::chrono::seconds(25);
    static constexpr Clock::Duration kCrossModeWait = std::chrono::seconds(3);
    static constexpr Clock::Duration kCrossModePause = std::chrono::milliseconds(700);
    static constexpr Clock::Duration kStartTimeout = std::chrono::seconds(25);

    explicit SubscriptionConnect(SubscriptionConnectServices services);

    QCoro::Task<> connect(std::shared_ptr<AttemptPort> port, SubscriptionConnectRequest request);
    // Whether the last connect had started its core when it ended (the failure handling asks).
    bool coreStarted() const { return _coreStarted; }

    struct Fetch;

private:
    QCoro::Task<SubscriptionConfig> _subscription(std::shared_ptr<AttemptPort> port,
                                                  SubscriptionConnectRequest request,
                                                  std::optional<SubscriptionConfig> cached);
    std::shared_ptr<Fetch> _startFetch(std::shared_ptr<AttemptPort> port, SubscriptionConnectRequest request);
    QCoro::Task<SubscriptionConfig> _afterFetchFailure(std::exception_ptr failure, SubscriptionConnectRequest request,
                                                       std::optional<SubscriptionConfig> cached);
    QCoro::Task<SubscriptionConfig> _prepared(SubscriptionConfig config);
    QCoro::Task<> _start(std::shared_ptr<AttemptPort> port, SubscriptionConfig config);

    SubscriptionConnectServices _services;
    bool _coreStarted = false;
};

// The path the controller is given: none on this platform (every request runs as Full VPN); the
// tests of the path install one.
extern const Provider<std::shared_ptr<SubscriptionConnect>> subscriptionConnectProvider;

}  // namespace vx
