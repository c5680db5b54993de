#pragma once

#include "app/foundation/time/clock.h"

namespace vx {

// Production time: the steady clock, the system clock, the system's zone, and precise QTimers.
// Timers need the thread's Qt event loop to run.
class RealClock final : public Clock {
public:
    std::chrono::steady_clock::time_point monotonicNow() const override;
    std::chrono::system_clock::time_point utcNow() const override;
    std::chrono::seconds localOffset(std::chrono::system_clock::time_point at) const override;

    [[nodiscard]] TimerHandle singleShot(Duration delay, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle periodic(Duration interval, std::function<void()> callback) override;
};

}  // namespace vx
