/*
 * Repeats probe rounds until they prove the datapath, the time runs out or the caller loses
 * interest, then picks the user's text for a connect that was not proven. The loop in prove()
 * remembers whether a round failed, passed or could not verify, and the verdict comes from that
 * memory and the round count. Every round asks gateBudget() again, so a deadline that moves
 * meanwhile is respected. datapathFailureMessage() takes the verdict afterwards and sends a probe
 * of its own only for a dead one.
 */
#include "app/connection/probes/datapath_gate.h"

#include <algorithm>

#include "app/foundation/log/log.h"
#include "app/foundation/time/stopwatch.h"

namespace vx {

const char* const kDatapathUnverifiedText =
    "Не удалось подтвердить, что трафик идёт через VPN, поэтому подключение не включено. Попробуйте ещё раз — "
    "если повторяется, напишите в поддержку.";
const char* const kDatapathBlockedRestoredText =
    "Соединение установилось, но трафик через него не идёт — похоже, эта сеть блокирует наши серверы. VPN отключён, "
    "обычный интернет восстановлен.";
const char* const kDatapathBlockedText =
    "Соединение установилось, но трафик через него не идёт — похоже, эта сеть блокирует наши серверы. VPN отключён. "
    "Если интернет не появился, проверьте подключение и настройку «Постоянный VPN» в системных настройках.";

namespace {

constexpr Clock::Duration kFailureTextProbeBudget = std::chrono::seconds(2);

std::int64_t wholeMs(Clock::Duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

}  // namespace

DatapathGate::DatapathGate(Services services) : _services(std::move(services)) {}

// The smaller of the cap and the time left outside the reserve. With a 6 s cap, 10 s to the
// deadline gives 6 s, 8 s gives 5 s, and 4 s gives zero because only 1 s lies outside the reserve.
// Without a deadline the cap alone counts, and a negative cap becomes zero.
DatapathGate::Duration DatapathGate::gateBudget(Duration cap, std::optional<TimePoint> deadline, TimePoint now) {
    if (!deadline) {
        return std::max(cap, Duration::zero());
    }
    const Duration left = *deadline - now;
    const Duration rem = left <= Duration::zero() ? Duration::zero() : std::min(left, cap);
    if (rem <= Duration::zero()) {
        return Duration::zero();
    }
    const Duration spare = left - kDeadlineReserve;
    if (spare < kSmallestBudget) {
        return Duration::zero();
    }
    return std::min(rem, spare);
}

QCoro::Task<DatapathVerdict> DatapathGate::prove(Duration ceiling) {
    // The coroutine works on its own copy, which also keeps the clock behind the reference below
    // alive across every suspension.
    const Services services = _services;
    Clock& clock = *services.clock;
    const auto budgetFor = [&services, &clock](Duration cap) {
        return gateBudget(cap, services.deadline(), clock.monotonicNow());
    };
    const Duration gateBudgetNow = budgetFor(ceiling);
    if (gateBudgetNow <= Duration::zero()) {
        logLine(log_tags::kConnectBudgetV1,
                "gaming: no budget left to prove the datapath - unverified, which is not the same as dead");
        // No round has run here, so nothing speaks against the tunnel and the verdict must not be
        // dead.
        co_return DatapathVerdict::unverified;
    }
    // gateEnd only decides whether another round may start; the length of a round comes from the
    // deadline and the 6 s round cap.
    const TimePoint gateEnd = clock.monotonicNow() + gateBudgetNow;
    const Stopwatch watch(clock);
    bool failedBefore = false;
    bool extraPassPending = false;
    bool unavailableSeen = false;
    bool anyPassed = false;
    int rounds = 0;
    // If every round fails and uses its full 6 s, with no deadline and the 20 s ceiling, rounds
    // start at 0, 6.4, 12.8 and 19.2 s, so four fit. With 12 s to the deadline the second round
    // gets just 2.6 s and no third one follows.
    for (Duration roundBudget = budgetFor(kRoundCap); roundBudget >= kSmallestBudget; roundBudget = budgetFor(kRoundCap)) {
        ++rounds;
        const std::int64_t t0 = watch.elapsedMs();
        const ProbeRoundResult round = co_await services.round(roundBudget);
        // Asked straight after the wait, so a round that ends after the caller gave up logs
        // nothing, sends no event and cannot prove anything.
        if (services.stillWanted && !services.stillWanted()) {
            co_return DatapathVerdict::unverified;
        }
        unavailableSeen = unavailableSeen || round.verificationUnavailable;
        anyPassed = anyPassed || round.passed;
        logLine(log_tags::kConnectSpeedV1, "gaming: probe #" + std::to_string(rounds) + " took " +
                                               std::to_string(watch.elapsedMs() - t0) + "ms (gate t+" +
                                               std::to_string(t0) + "ms) -> " + (round.passed ? "pass" : "fail"));
        // The first pass after a failure only arms the extra round: fail, pass, pass is proven at
        // round three, while fail, pass, fail needs two new passes. A first round that passes is
        // enough by itself.
        if (round.passed && failedBefore && !extraPassPending) {
            logLine(log_tags::kTrafficTruthV1, "gaming: a pass after a failure - one more before connected");
            if (clock.monotonicNow() >= gateEnd) {
                break;
            }
            extraPassPending = true;
            // The confirming round starts at once, without the pause that follows a failure.
            continue;
        }
        if (round.passed) {
            services.event("first_payload_verified", "mode=gaming attempt=" + std::to_string(rounds) +
                                                         " gate_ms=" + std::to_string(watch.elapsedMs()));
            co_return DatapathVerdict::proven;
        }
        // A failure cancels a pending confirmation, so the two passes must be consecutive.
        extraPassPending = false;
        failedBefore = true;
        if (clock.monotonicNow() >= gateEnd) {
            services.event("timed_out", "phase=gate mode=gaming attempts=" + std::to_string(rounds) +
                                            " gate_ms=" + std::to_string(watch.elapsedMs()));
            break;
        }
        // The sleep gives false when the lifetime token ends it early; the caller's wish is asked
        // again because it may have changed during the pause.
        const bool paused = co_await clock.sleep(kPauseAfterFailure, services.lifetime);
        if (!paused || (services.stillWanted && !services.stillWanted())) {
            co_return DatapathVerdict::unverified;
        }
        if (clock.monotonicNow() >= gateEnd) {
            break;
        }
    }
    // A round that passed means the tunnel carried something: never call that dead.
    if (!unavailableSeen && !anyPassed && rounds >= 3) {
        // Dead needs three failed rounds at least, and a single round that could not verify rules
        // it out, since the silence may then come from the check and not from the tunnel.
        logLine(log_tags::kConnectedTruthV1, "gaming: datapath carried nothing in " + std::to_string(rounds) +
                                                 " attempts over " + std::to_string(wholeMs(gateBudgetNow) / 1000) +
                                                 "s");
        co_return DatapathVerdict::dead;
    }
    logLine(log_tags::kConnectedTruthV3,
            "gaming: only " + std::to_string(rounds) + " attempt(s) fitted in the budget - unverified, not dead");
    co_return DatapathVerdict::unverified;
}

QCoro::Task<std::string> datapathFailureMessage(DatapathVerdict verdict, std::shared_ptr<TunnelProbe> ordinaryTraffic) {
    // Only a dead verdict may blame the network; for the others the probe is not even asked.
    if (verdict != DatapathVerdict::dead) {
        logLine(log_tags::kConnectedTruthV3,
                "could not verify the datapath for a NEW session - refusing to show it as connected");
        co_return std::string(kDatapathUnverifiedText);
    }
    bool answered = false;
    // Without a probe the answer counts as no, which selects the text that does not promise a
    // working internet.
    if (ordinaryTraffic) {
        const TunnelProbeResult result = co_await ordinaryTraffic->verify(kFailureTextProbeBudget);
        answered = result.passed;
    }
    logLine(log_tags::kConnectedTruthV2,
            std::string("ordinary traffic after teardown: ") + (answered ? "answered" : "did not answer"));
    co_return std::string(answered ? kDatapathBlockedRestoredText : kDatapathBlockedText);
}

}  // namespace vx
