#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/probes/datapath_verdict.h"
#include "app/connection/probes/probe_round_result.h"
#include "app/connection/probes/tunnel_probe.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/time/clock.h"

namespace vx {

// Rounds of probes after a core start, inside a budget cut from the connect deadline: only a
// passing round proves the tunnel; after a failed round two passes in a row are needed. It never
// stops the core and never throws. The gate keeps the last 3 s of the deadline for its caller.
class DatapathGate {
public:
    using Duration = Clock::Duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr Duration kDefaultCeiling = std::chrono::seconds(20);
    static constexpr Duration kRoundCap = std::chrono::seconds(6);
    static constexpr Duration kDeadlineReserve = std::chrono::seconds(3);
    static constexpr Duration kSmallestBudget = std::chrono::milliseconds(1500);
    static constexpr Duration kPauseAfterFailure = std::chrono::milliseconds(400);

    struct Services {
        std::shared_ptr<Clock> clock;
        std::function<std::optional<TimePoint>()> deadline;
        std::function<QCoro::Task<ProbeRoundResult>(Duration budget)> round;
        std::function<void(std::string_view name, std::string extra)> event;
        // False once the caller no longer wants a verdict: the gate then ends at its next step.
        std::function<bool()> stillWanted;
        // Cancelled when the owner goes: a pause between rounds ends at once, unverified.
        CancellationToken lifetime;
    };

    explicit DatapathGate(Services services);

    // What the gate or one of its rounds may spend under `cap`: zero when less than 1.5 s would
    // be left before the last 3 s of the deadline.
    static Duration gateBudget(Duration cap, std::optional<TimePoint> deadline, TimePoint now);

    QCoro::Task<DatapathVerdict> prove(Duration ceiling = kDefaultCeiling);

private:
    Services _services;
};

// The user's text for a connect that stayed unproven, asked after the core was stopped.
// "Ordinary internet restored" is said only when `ordinaryTraffic` really answered.
QCoro::Task<std::string> datapathFailureMessage(DatapathVerdict verdict, std::shared_ptr<TunnelProbe> ordinaryTraffic);

extern const char* const kDatapathUnverifiedText;
extern const char* const kDatapathBlockedRestoredText;
extern const char* const kDatapathBlockedText;

}  // namespace vx
