#pragma once
// A process and its first thread as CreateProcessW hands them over; every wait also watches a
// cancel event of its own.

#include "platform/process/process_launcher.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {

class WindowsProcessWaiter final : public ProcessWaiter {
 public:
  explicit WindowsProcessWaiter(UniqueHandle process);
  bool WaitForExit(std::chrono::milliseconds limit) override;
  std::optional<std::uint32_t> ExitCode() override;
  void CancelWait() override;
  HANDLE handle() const { return process_.get(); }

 private:
  UniqueHandle process_;
  UniqueHandle cancel_;
};

class WindowsProcess final : public Process {
 public:
  WindowsProcess(UniqueHandle process, UniqueHandle thread, std::uint32_t processId,
                 std::uint32_t threadId);
  bool WaitForExit(std::chrono::milliseconds limit) override { return waiter_.WaitForExit(limit); }
  std::optional<std::uint32_t> ExitCode() override { return waiter_.ExitCode(); }
  void CancelWait() override { waiter_.CancelWait(); }
  std::uint32_t ProcessId() const override { return processId_; }
  std::uint32_t ThreadId() const override { return threadId_; }
  bool Resume() override;
  bool Terminate(std::uint32_t exitCode) override;
  std::unique_ptr<ProcessWaiter> DuplicateForWaiting() override;
  HANDLE handle() const { return waiter_.handle(); }

 private:
  WindowsProcessWaiter waiter_;
  UniqueHandle thread_;
  std::uint32_t processId_;
  std::uint32_t threadId_;
};

// The command line CommandLineToArgvW (and the C runtime) splits back into exactly these words.
std::wstring QuoteCommandLine(const std::vector<std::wstring>& words);

}  // namespace vx::platform
