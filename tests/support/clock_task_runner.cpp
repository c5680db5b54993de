/*
 * Turns each posted task into a zero-delay timer, dropping handles of finished ones on the next
 * post.
 */
#include "tests/support/clock_task_runner.h"

#include <algorithm>

namespace vx::test {

void ClockTaskRunner::post(std::function<void()> task) {
    std::erase_if(_queued, [](const TimerHandle& handle) { return !handle.active(); });
    _queued.push_back(_clock.singleShot(Clock::Duration::zero(), std::move(task)));
}

}  // namespace vx::test
