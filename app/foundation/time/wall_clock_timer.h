#pragma once

#include <chrono>
#include <functional>

#include "app/foundation/time/clock.h"

namespace vx {

// How often a wall-clock timer looks at the wall clock.
inline constexpr Clock::Duration kWallClockCheck = std::chrono::minutes(1);

// Fires once `clock`'s wall clock reads `at` or later. The clock's own timers count time awake,
// which a sleeping machine or a clock set forward leaves behind; this one looks at the wall clock at
// least every kWallClockCheck, so a resume or a clock change is seen within that much.
[[nodiscard]] TimerHandle atUtc(Clock& clock, std::chrono::system_clock::time_point at, std::function<void()> callback);

}  // namespace vx
