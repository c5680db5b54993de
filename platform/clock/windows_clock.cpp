/*
 * Reads local time and uptime and sleeps through direct Win32 calls, keeping no state between
 * them.
 */
#include "platform/clock/windows_clock.h"

#include <windows.h>

namespace vx::platform {

LocalTime WindowsClock::LocalNow() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&now, &universal) ||
      !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) {
    // A failed time zone conversion falls back to the UTC reading instead of reporting an error.
    local = universal;
  }
  return {local.wYear, local.wMonth,  local.wDay,         local.wHour,
          local.wMinute, local.wSecond, local.wMilliseconds};
}

std::uint64_t WindowsClock::TickCountMs() { return ::GetTickCount64(); }

// Zero and negative durations become Sleep(0); a count of -1 cast to DWORD would be INFINITE.
void WindowsClock::Sleep(std::chrono::milliseconds duration) {
  ::Sleep(duration.count() <= 0 ? 0 : static_cast<DWORD>(duration.count()));
}

}  // namespace vx::platform
