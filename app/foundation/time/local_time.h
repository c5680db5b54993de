#pragma once

#include <chrono>

namespace vx {

// Wall-clock time of the user's zone: the UTC instant shifted by the zone's offset at that instant.
// Only for showing and logging; deadlines use the clock's monotonic time.
using LocalTime = std::chrono::local_time<std::chrono::system_clock::duration>;

inline LocalTime toLocalTime(std::chrono::system_clock::time_point utc, std::chrono::seconds offset) {
    return LocalTime(utc.time_since_epoch() + offset);
}

}  // namespace vx
