#include <gtest/gtest.h>
#include <windows.h>

#include "platform/process_info/windows_process_info.h"

namespace vx::platform {
namespace {

TEST(WindowsProcessInfo, TellsOfThisProcess) {
  WindowsProcessInfo info;
  EXPECT_EQ(info.CurrentProcessId(), ::GetCurrentProcessId());
  // Started from a Linux shell under Wine there is no Windows parent, and 0 is the answer then.
  EXPECT_NE(info.ParentProcessId(), info.CurrentProcessId());
  const auto inJob = info.IsInJob();
  ASSERT_TRUE(inJob);
  if (!*inJob) EXPECT_NE(info.JobKillsOnClose(), std::optional<bool>(true)) << "no job to ask";
  EXPECT_LE(info.ConsoleProcessCount(), 16u);
}

}  // namespace
}  // namespace vx::platform
