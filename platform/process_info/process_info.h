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

class FakeProcessInfo final : public ProcessInfo {
 public:
  explicit FakeProcessInfo(std::uint32_t id) : id_(id) {}
  std::uint32_t CurrentProcessId() override { return id_; }
  std::uint32_t ParentProcessId() override { return parent; }
  std::optional<bool> IsInJob() override { return inJob; }
  std::optional<bool> JobKillsOnClose() override { return killOnClose; }
  std::uint32_t ConsoleProcessCount() override { return consoleProcesses; }

  std::uint32_t parent = 0;
  std::optional<bool> inJob = false;
  std::optional<bool> killOnClose;
  std::uint32_t consoleProcesses = 0;

 private:
  std::uint32_t id_;
};

}  // namespace vx::platform
