#pragma once
// What the host tells of its own process: GetCurrentProcessId, the parent from a tool-help
// snapshot of all processes, IsProcessInJob and the job's extended limits
// (QueryInformationJobObject), and GetConsoleProcessList.

#include <cstdint>
#include <optional>

namespace vx::platform {

class ProcessInfo {
 public:
  virtual ~ProcessInfo() = default;
  virtual std::uint32_t CurrentProcessId() = 0;
  // 0 when it cannot be told.
  virtual std::uint32_t ParentProcessId() = 0;
  // Empty when the query fails.
  virtual std::optional<bool> IsInJob() = 0;
  // Whether the job this process is in kills its processes when closed; empty when it cannot
  // be read.
  virtual std::optional<bool> JobKillsOnClose() = 0;
  // How many processes share this process's console; 0 without one.
  virtual std::uint32_t ConsoleProcessCount() = 0;
};

}  // namespace vx::platform
