/*
 * Answers tunnel checks from queues instead of probing. Result and duration are both taken before
 * the wait, so overlapping calls get their answers in call order, whichever finishes first; the
 * budget is not consulted.
 */
#include "tests/support/scripted_tunnel_probe.h"

namespace vx::test {

ScriptedTunnelProbe::ScriptedTunnelProbe(std::shared_ptr<Clock> clock, CancellationToken ending)
    : _clock(std::move(clock)), _ending(std::move(ending)) {}

QCoro::Task<TunnelProbeResult> ScriptedTunnelProbe::verify(Duration) {
    ++verifyCalls;
    TunnelProbeResult result = fallback;
    if (!results.empty()) {
        result = results.front();
        results.pop_front();
    }
    Duration wait = takes;
    if (!durations.empty()) {
        wait = durations.front();
        durations.pop_front();
    }
    const std::shared_ptr<Clock> clock = _clock;
    co_await clock->sleep(wait, _ending);
    co_return result;
}

}  // namespace vx::test
