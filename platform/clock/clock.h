#pragma once
// The Windows time services the host uses: the system wall clock (GetSystemTimeAsFileTime, shown
// in local time), the millisecond tick count (GetTickCount64) and Sleep.

#include <chrono>
#include <cstdint>

namespace vx::platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // One reading of the wall clock, in local time; seconds and milliseconds come from that reading.
  virtual LocalTime LocalNow() = 0;
  virtual std::uint64_t TickCountMs() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

}  // namespace vx::platform
