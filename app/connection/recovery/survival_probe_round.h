#pragma once

#include <functional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/providers/provider_container.h"

namespace vx {

// What one probe round through the running tunnel found, as the survival check reads it.
struct SurvivalRoundVerdict {
    bool passed = false;
    // The exit could not be verified, but the path checks passed and the core is alive: the
    // tunnel carries traffic.
    bool carriesWithoutExitCheck = false;
    // A short description of the round for health notes ("" when there is nothing to say).
    std::string note;
};

// Runs one probe round within `budget`; never fails (a failure is a round that did not pass).
using SurvivalProbeRound = std::function<QCoro::Task<SurvivalRoundVerdict>(Clock::Duration budget)>;

// The round the controller's survival check runs; empty until the tunnel probes are wired in.
extern const Provider<SurvivalProbeRound> survivalProbeRoundProvider;

}  // namespace vx
