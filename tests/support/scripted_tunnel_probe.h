#pragma once

#include <deque>
#include <memory>

#include "app/connection/probes/path_checks.h"
#include "app/connection/probes/tunnel_probe.h"
#include "app/foundation/async/cancellation.h"

namespace vx::test {

// A probe through the tunnel whose answers a test scripts: each verify takes the next of
// `durations` (else `takes`) and answers the next of `results` (else `fallback`, a pass).
// `ending` ends the waits still running when the test's world goes.
class ScriptedTunnelProbe final : public TunnelProbe {
public:
    ScriptedTunnelProbe(std::shared_ptr<Clock> clock, CancellationToken ending);

    std::deque<TunnelProbeResult> results;
    std::deque<Duration> durations;
    TunnelProbeResult fallback{.passed = true, .reason = "live"};
    Duration takes = std::chrono::seconds(1);
    int verifyCalls = 0;

    static TunnelProbeResult failing() { return {.passed = false, .reason = "timeout"}; }
    // The liveness path answered but no exit could be verified.
    static TunnelProbeResult unverifiedExit() {
        return {.passed = false, .reason = "exit_unreachable", .verificationUnavailable = true};
    }

    QCoro::Task<TunnelProbeResult> verify(Duration budget) override;

private:
    std::shared_ptr<Clock> _clock;
    CancellationToken _ending;
};

// Names and IPv6 checks that always pass.
class PathChecksThatPass final : public PathChecks {
public:
    QCoro::Task<PathCheckResult> check(Duration) override { co_return PathCheckResult{}; }
};

}  // namespace vx::test
