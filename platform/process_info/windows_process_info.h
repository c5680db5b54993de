/*
 * Declares the Win32 version of ProcessInfo, which has no fields and so carries no state from call
 * to call.
 */
#pragma once

#include "platform/process_info/process_info.h"

namespace vx::platform {

class WindowsProcessInfo final : public ProcessInfo {
 public:
  std::uint32_t CurrentProcessId() override;
  std::uint32_t ParentProcessId() override;
  std::optional<bool> IsInJob() override;
  std::optional<bool> JobKillsOnClose() override;
  std::uint32_t ConsoleProcessCount() override;
};

}  // namespace vx::platform
