/*
 * Implements the clock on Linux system calls: wall time from CLOCK_REALTIME, shown in the local
 * time zone, elapsed time from CLOCK_MONOTONIC, which setting the wall clock does not move, and a
 * sleep that blocks the calling thread.
 */
#include "platform/clock/linux_clock.h"

#include <time.h>

#include <thread>

namespace vx::platform {

LocalTime LinuxClock::LocalNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The same 100-nanosecond ticks the Windows clock counts in.
  const std::int64_t ticks = static_cast<std::int64_t>(now.tv_sec) * 10'000'000 + now.tv_nsec / 100;
  // Seconds and milliseconds both come from ticks: 987,654,321 ns is 9,876,543 ticks, shown as 987
  // ms, cut off and not rounded.
  const time_t seconds = static_cast<time_t>(ticks / 10'000'000);
  tm local{};
  ::localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900,
                   local.tm_mon + 1,
                   local.tm_mday,
                   local.tm_hour,
                   local.tm_min,
                   local.tm_sec,
                   static_cast<int>((ticks / 10'000) % 1000)};
}

std::uint64_t LinuxClock::TickCountMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000;
}

void LinuxClock::Sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace vx::platform
