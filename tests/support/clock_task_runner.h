#pragma once

#include <functional>
#include <vector>

#include "app/foundation/time/virtual_clock.h"
#include "engine/task_runner.h"

namespace vx::test {

// Runs a messenger end's tasks as zero-delay timers of a virtual clock, in the order posted, so
// channel traffic moves only with the test's time. Test thread only.
class ClockTaskRunner final : public engine::TaskRunner {
public:
    explicit ClockTaskRunner(VirtualClock& clock) : _clock(clock) {}

    void post(std::function<void()> task) override;
    bool runsTasksOnCurrentThread() const override { return true; }

private:
    VirtualClock& _clock;
    std::vector<TimerHandle> _queued;
};

}  // namespace vx::test
