#pragma once

#include <chrono>
#include <cstdint>

#include "app/foundation/time/clock.h"

namespace vx {

// Milliseconds since it was started, on the injected clock's monotonic time.
class Stopwatch {
public:
    explicit Stopwatch(const Clock& clock) : _clock(&clock), _start(clock.monotonicNow()) {}

    std::int64_t elapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(_clock->monotonicNow() - _start).count();
    }

private:
    const Clock* _clock;
    std::chrono::steady_clock::time_point _start;
};

}  // namespace vx
