/*
 * Runs one probe round and folds its findings into a single ProbeRoundResult. `run` wraps `_run`,
 * so an exception from any step becomes a result. `_run` asks the core whether it runs, lets the
 * probe and the path checks work side by side in the time that is left, and then asks the core
 * again. The helper coroutines take their shared pointers by value, so a task that outlives its
 * wait still owns the object it calls.
 */
#include "app/connection/probes/probe_round.h"

#include <algorithm>
#include <exception>

#include "app/connection/probes/composite_tunnel_probe.h"
#include "app/core_client/vpn_core_api.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// Keeps the probe alive for as long as its verify runs, also when the round stops waiting.
QCoro::Task<TunnelProbeResult> verifyHolding(std::shared_ptr<TunnelProbe> probe, Clock::Duration budget) {
    co_return co_await probe->verify(budget);
}

// Delivers a failure as an Outcome, so `_run` can log it and still report what the probe found.
QCoro::Task<Outcome<PathCheckResult>> checkHolding(std::shared_ptr<PathChecks> checks, Clock::Duration budget) {
    co_return co_await settle(checks->check(budget));
}

QCoro::Task<bool> askRunning(std::shared_ptr<VpnCoreApi> core) {
    Outcome<bool> answer = co_await settle(core->isOurVpnRunning());
    // A query that fails counts as a core that is not running, so the round cannot pass on an
    // unknown state.
    if (answer.failed()) {
        logLine(log_tags::kTaskErrorV1, "probe round: core-alive query failed: " + describeException(answer.error()));
        co_return false;
    }
    co_return answer.take();
}

}  // namespace

ProbeRound::ProbeRound(ProbeRoundServices services) : _services(std::move(services)) {}

QCoro::Task<ProbeRoundResult> ProbeRound::run(Duration budget, std::optional<std::string> expectedExit,
                                              ProbeRoundSink sink) {
    Outcome<ProbeRoundResult> round = co_await settle(_run(budget, std::move(expectedExit), sink));
    if (round.failed()) {
        logLine(log_tags::kTaskErrorV1, "probe round failed: " + describeException(round.error()));
        // `carriesWithoutExitCheck` keeps its default of false, so a round that broke off is not
        // read as a tunnel that carries traffic.
        co_return ProbeRoundResult{.passed = false, .verificationUnavailable = true, .note = "probe_error"};
    }
    co_return round.take();
}

QCoro::Task<bool> ProbeRound::_coreAlive(Duration limit) {
    if (limit <= Duration::zero()) {
        co_return false;
    }
    const std::shared_ptr<Clock> clock = _services.clock;
    // A timeout gives no value and counts as not alive. The wait is the smaller of limit and cap:
    // 3 s left waits at most 1 s, 400 ms left waits at most 400 ms.
    const std::optional<bool> answer =
        co_await withTimeout(*clock, askRunning(_services.core), std::min<Duration>(limit, kCoreAliveCap));
    co_return answer.value_or(false);
}

QCoro::Task<ProbeRoundResult> ProbeRound::_run(Duration budget, std::optional<std::string> expectedExit,
                                               ProbeRoundSink sink) {
    const std::shared_ptr<Clock> clock = _services.clock;
    const auto started = clock->monotonicNow();
    // Measured on the monotonic clock, so a change of the system time does not stretch or cut the
    // round. The value goes below zero once the budget is overrun, and the places that use it have
    // to cope with that.
    const auto remaining = [&] { return budget - (clock->monotonicNow() - started); };

    if (!co_await _coreAlive(remaining())) {
        co_return ProbeRoundResult{.note = "core_absent"};
    }

    std::shared_ptr<TunnelProbe> probe = _services.liveness;
    // Without an expected exit the liveness probe runs alone. With one, a route probe made for
    // that exit is combined with it.
    if (expectedExit) {
        probe = std::make_shared<CompositeTunnelProbe>(_services.routeProbes(expectedExit), _services.liveness,
                                                       kRouteShare);
    }
    const Duration left = remaining();
    if (left <= Duration::zero()) {
        co_return ProbeRoundResult{.note = "no_budget"};
    }

    // A QCoro task starts when it is called, so the path checks already run while the probe is
    // awaited. Both get the same `left`: with 2.8 s left they share those 2.8 s rather than adding
    // up to 5.6 s.
    QCoro::Task<Outcome<PathCheckResult>> pathTask = checkHolding(_services.pathChecks, left);
    const std::optional<TunnelProbeResult> verified = co_await withTimeout(*clock, verifyHolding(probe, left), left);
    // Awaited before the probe's timeout is judged, so the path checks have ended before the round
    // can throw. No timeout is set here, so the checks themselves must keep to `left`.
    Outcome<PathCheckResult> path = co_await pathTask;
    if (!verified) {
        // The exception leaves `_run`, and `run` turns it into the "probe_error" result. The
        // dereference below relies on never being reached without a value.
        if (const auto e = std::make_exception_ptr(std::runtime_error("probe ran past its budget"))) {
            std::rethrow_exception(e);
        }
    }
    const TunnelProbeResult& result = *verified;

    std::optional<std::string> pathFailure;
    std::optional<std::string> pathNote;
    if (path.failed()) {
        logLine(log_tags::kTaskErrorV1, "path checks failed: " + describeException(path.error()));
        pathFailure = "path_check_error";
    } else {
        PathCheckResult checked = path.take();
        pathFailure = std::move(checked.failure);
        pathNote = std::move(checked.note);
    }

    if (sink.event) {
        sink.event("probe_evidence", "passed=" + flag(result.passed) + " exit_verified=" + flag(result.exitVerified) +
                                         " verification_unavailable=" + flag(result.verificationUnavailable));
    }
    if (pathFailure) {
        logLine(log_tags::kWinPathTruthV1, std::string("route ") + (result.passed ? "answered" : "failed") +
                                               ", path check failed: " + *pathFailure);
    }
    // A clean path gives "route=<reason> path=ok"; a fallback answer adds "
    // note=fallback_answered_first". Only a path note triggers the health note.
    std::string note = "route=" + result.reason + " path=" + pathFailure.value_or("ok");
    if (pathNote) {
        note += " note=" + *pathNote;
        if (sink.healthNote) {
            sink.healthNote("names via fallback " + note);
        }
    }

    // With 200 ms left, or an overrun budget, the floor still grants 1 s, so a round can end
    // somewhat later than its budget.
    const bool alive = co_await _coreAlive(std::max(remaining(), kFinalCoreAliveFloor));
    if (!alive) {
        note = "core_gone " + note;
    }
    // A probe with `passed` false and `verificationUnavailable` true, a clean path and a live core
    // gives `passed` false but `carriesWithoutExitCheck` true.
    co_return ProbeRoundResult{.passed = result.passed && !pathFailure && alive,
                               .verificationUnavailable = result.verificationUnavailable,
                               .carriesWithoutExitCheck = result.verificationUnavailable && !pathFailure && alive,
                               .note = std::move(note)};
}

}  // namespace vx
