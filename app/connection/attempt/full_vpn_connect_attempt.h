#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/full_vpn_attempt.h"
#include "app/connection/attempt/full_vpn_prepare_outcome.h"
#include "app/connection/controller/vpn_controller_services.h"
#include "app/connection/probes/datapath_verdict.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"

namespace vx {

class BoundedPrepare;
class FullVpnCanaryClient;
class SessionBearer;
class TunnelProbe;
class VpnCoreApi;

struct FullVpnConnectServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<VpnCoreApi> core;
    UserStorageSource storage;
    std::shared_ptr<FullVpnCanaryClient> canary;
    // Ordinary traffic after a teardown: says whether the internet is back without the tunnel.
    std::shared_ptr<TunnelProbe> ordinaryTraffic;
    std::shared_ptr<SessionBearer> bearer;
    // The location choice's generation now; empty while no location controller exists.
    std::function<std::int64_t()> locationGeneration;
    // Runs once the attempt has stored a refusal of the account's access, so that what the screens
    // show of that access is asked again; empty: nobody shows it.
    std::function<void()> accessRefused;
    // Cancelled when the attempt's owner goes: the gate's pauses end at once.
    CancellationToken lifetime;
};

// The Full VPN connect: fetch the issued configuration within a bound (the stored one serves
// when the backend is slow or failing), start the core on the door that last carried, prove the
// data path, and when it carries nothing try a late-arriving configuration and the reserve doors
// while at least 8 s of the budget remain. Only a proven door publishes "connected"; otherwise the
// core is stopped and the failure thrown. An attempt made obsolete ends at its next step,
// stopping a core it started, and writes nothing more.
class FullVpnConnectAttempt final : public FullVpnAttempt, public std::enable_shared_from_this<FullVpnConnectAttempt> {
public:
    using Duration = Clock::Duration;

    static constexpr Duration kStoredPrepareBound = std::chrono::milliseconds(2500);
    static constexpr Duration kFastFailure = std::chrono::seconds(2);
    static constexpr Duration kWindow = std::chrono::seconds(20);
    static constexpr Duration kStartCap = std::chrono::seconds(30);
    static constexpr Duration kLaterDoorReserve = std::chrono::seconds(8);
    static constexpr Duration kFirstDoorCeiling = std::chrono::seconds(8);

    explicit FullVpnConnectAttempt(FullVpnConnectServices services);

    QCoro::Task<> connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) override;
    void cancelPending() override;

    // The gate ceiling of the first door when a later door may follow, for what is left of the
    // 20 s window.
    static Duration firstDoorGateCeiling(Duration remainingWindow);

private:
    struct Run;

    QCoro::Task<> _connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request);
    QCoro::Task<FullVpnPrepareOutcome> _prepare(std::shared_ptr<Run> run);
    // Starts `config` and proves it: the gate's verdict, or none when the start failed.
    QCoro::Task<std::optional<DatapathVerdict>> _startAndProve(std::shared_ptr<Run> run, SubscriptionConfig config, std::string startPhase,
                                     std::optional<Duration> ceiling);
    QCoro::Task<DatapathVerdict> _gate(std::shared_ptr<Run> run, std::optional<Duration> ceiling);
    QCoro::Task<> _requireCurrentRunning(std::shared_ptr<Run> run);
    QCoro::Task<> _recordSuccess(std::shared_ptr<Run> run, std::optional<Json> door, Json provenBody);

    FullVpnConnectServices _services;
    std::shared_ptr<BoundedPrepare> _prepareBound;
};

}  // namespace vx
