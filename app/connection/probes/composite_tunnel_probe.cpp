/*
 * Spends one budget on two probes in turn and merges their answers into one result. The first
 * answer is final only when it passed with a verified exit or named a wrong exit; a pass without a
 * verified exit moves on to the second probe just as a failure does.
 */
#include "app/connection/probes/composite_tunnel_probe.h"

#include <chrono>
#include <cmath>

namespace vx {

CompositeTunnelProbe::CompositeTunnelProbe(std::shared_ptr<TunnelProbe> route, std::shared_ptr<TunnelProbe> liveness,
                                           double routeShare)
    : _route(std::move(route)), _liveness(std::move(liveness)), _routeShare(routeShare) {}

QCoro::Task<TunnelProbeResult> CompositeTunnelProbe::verify(Duration budget) {
    const auto route = _route;
    const auto liveness = _liveness;
    const auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(budget).count();
    // With the default share a budget of 10000 ms gives the route 4500 ms. The liveness probe then
    // gets the fixed 5500 ms, even if the route answered early.
    const Duration routeBudget =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::round(static_cast<double>(wholeMs) * _routeShare)));
    if (routeBudget > Duration::zero()) {
        TunnelProbeResult routed = co_await route->verify(routeBudget);
        if ((routed.passed && routed.exitVerified) || routed.reason == "echo_wrong_exit") {
            co_return routed;
        }
    }
    const Duration rest = budget - routeBudget;
    if (rest <= Duration::zero()) {
        co_return TunnelProbeResult{.passed = false, .reason = "echo_only_no_budget_left"};
    }
    TunnelProbeResult alive = co_await liveness->verify(rest);
    if (alive.exitVerified) {
        co_return alive;
    }
    if (alive.passed) {
        co_return TunnelProbeResult{.passed = false, .reason = "route_verification_unavailable", .verificationUnavailable = true};
    }
    co_return TunnelProbeResult{.passed = false, .reason = "route_and_liveness_failed"};
}

}  // namespace vx
