#pragma once

#include <chrono>

namespace vx {

// Offset of the system's own time zone from UTC at the given instant (daylight saving included).
std::chrono::seconds systemLocalOffset(std::chrono::system_clock::time_point at);

}  // namespace vx
