#include <gtest/gtest.h>
#include <windows.h>

#include "platform/clock/windows_clock.h"

namespace vx::platform {
namespace {

TEST(WindowsClock, LocalTimeAndTicksAgreeWithTheSystem) {
  WindowsClock clock;
  SYSTEMTIME before{};
  ::GetLocalTime(&before);
  const LocalTime now = clock.LocalNow();
  EXPECT_EQ(now.year, before.wYear);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LT(now.millisecond, 1000);
  EXPECT_NEAR(now.hour * 60 + now.minute, before.wHour * 60 + before.wMinute, 1);

  const std::uint64_t start = clock.TickCountMs();
  clock.Sleep(std::chrono::milliseconds(50));
  EXPECT_GE(clock.TickCountMs() - start, 40u);
}

}  // namespace
}  // namespace vx::platform
