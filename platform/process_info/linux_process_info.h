#pragma once

#include "platform/process_info/process_info.h"

namespace vx::platform {

// Linux has no job objects, so the host is in none. The processes of the console are those with
// the same controlling terminal.
class LinuxProcessInfo final : public ProcessInfo {
 public:
  std::uint32_t CurrentProcessId() override;
  std::uint32_t ParentProcessId() override;
  std::optional<bool> IsInJob() override { return false; }
  std::optional<bool> JobKillsOnClose() override { return std::nullopt; }
  std::uint32_t ConsoleProcessCount() override;
};

}  // namespace vx::platform
