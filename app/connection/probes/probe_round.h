#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/probes/path_checks.h"
#include "app/connection/probes/probe_round_result.h"
#include "app/connection/probes/tunnel_probe.h"
#include "app/foundation/time/clock.h"

namespace vx {

class VpnCoreApi;

// The route probe for an expected exit (none: no exit to check).
using RouteProbeFamily = std::function<std::shared_ptr<TunnelProbe>(std::optional<std::string> expectedExit)>;

// Where a round's lines go: the owner's action events ("probe_evidence") and health notes.
struct ProbeRoundSink {
    std::function<void(std::string_view name, std::string extra)> event;
    std::function<void(std::string text)> healthNote;
};

struct ProbeRoundServices {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<VpnCoreApi> core;
    std::shared_ptr<TunnelProbe> liveness;
    RouteProbeFamily routeProbes;
    std::shared_ptr<PathChecks> pathChecks;
};

// One probe round through the running tunnel: the core is alive, the probe passes (the route-echo
// servers see the expected exit, or without one the liveness path answers), the path checks pass,
// and the core is still alive afterwards. Never throws. Shared by the data-path gate and the
// survival check; rounds may overlap, each has its own result.
class ProbeRound {
public:
    using Duration = Clock::Duration;

    static constexpr Duration kDefaultBudget = std::chrono::seconds(3);
    static constexpr Duration kCoreAliveCap = std::chrono::seconds(1);
    // The core-alive check after the probe always gets this much, so a probe that answered at
    // the end of its budget does not count the core as gone.
    static constexpr Duration kFinalCoreAliveFloor = std::chrono::seconds(1);
    static constexpr double kRouteShare = 0.45;

    explicit ProbeRound(ProbeRoundServices services);

    QCoro::Task<ProbeRoundResult> run(Duration budget, std::optional<std::string> expectedExit, ProbeRoundSink sink);

private:
    QCoro::Task<ProbeRoundResult> _run(Duration budget, std::optional<std::string> expectedExit, ProbeRoundSink sink);
    QCoro::Task<bool> _coreAlive(Duration limit);

    ProbeRoundServices _services;
};

}  // namespace vx
