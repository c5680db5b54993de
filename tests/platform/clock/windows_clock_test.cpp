#include <gtest/gtest.h>
#include <windows.h>

#include "platform/clock/windows_clock.h"

namespace vx::platform {
namespace {

TEST(WindowsClock, LocalTimeAndTicksAgreeWithTheSystem) {
  WindowsClock clock;
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  const std::uint64_t ticksBefore = ::GetTickCount64();
  const LocalTime now = clock.LocalNow();
  const std::uint64_t ticks = clock.TickCountMs();
  EXPECT_GE(ticks, ticksBefore);
  EXPECT_LE(ticks, ::GetTickCount64());

  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LT(now.millisecond, 1000);
  // Local, not universal time: the same minute as GetLocalTime (or the next one).
  const int minutes = (now.hour * 60 + now.minute) - (before.wHour * 60 + before.wMinute);
  EXPECT_TRUE(minutes == 0 || minutes == 1 || minutes == -1439) << minutes;
}

}  // namespace
}  // namespace vx::platform
