#pragma once
// A Linux process that starts suspended: the child prepares its standard handles and working
// directory and then waits on a pipe until it is resumed, and only then runs the program. It dies
// with the host process (PR_SET_PDEATHSIG, see linux_suspended_child.h).
//
// The child is never reaped before its last handle (and its job) is gone: its exit status is read
// with WNOWAIT, so its id, and the process group it leads, cannot be reused meanwhile.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/cancel_event.h"
#include "platform/posix/unique_fd.h"
#include "platform/process/linux_suspended_child.h"
#include "platform/process/process_launcher.h"

namespace vx::platform {

// Shared by a process handle, its duplicates and its job.
class LinuxProcessRecord {
 public:
  LinuxProcessRecord(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  ~LinuxProcessRecord();
  LinuxProcessRecord(const LinuxProcessRecord&) = delete;
  LinuxProcessRecord& operator=(const LinuxProcessRecord&) = delete;

  pid_t pid() const { return pid_; }
  bool WaitForExit(std::chrono::milliseconds limit, const CancelEvent& cancel);
  std::optional<std::uint32_t> ExitCode();
  bool Terminate(std::uint32_t exitCode);

 private:
  const pid_t pid_;
  UniqueFd pidfd_;
  std::mutex mutex_;
  std::optional<std::uint32_t> terminateCode_;  // guarded by mutex_
};

class LinuxProcessWaiter final : public ProcessWaiter {
 public:
  explicit LinuxProcessWaiter(std::shared_ptr<LinuxProcessRecord> record)
      : record_(std::move(record)) {}

  bool WaitForExit(std::chrono::milliseconds limit) override;
  std::optional<std::uint32_t> ExitCode() override;
  void CancelWait() override { cancel_.Raise(); }

  bool valid() const { return cancel_.valid(); }

 private:
  std::shared_ptr<LinuxProcessRecord> record_;
  CancelEvent cancel_;
};

// What a suspended child reads of the host's memory before its program runs.
struct SuspendedChildImage {
  std::vector<std::string> words;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;
  std::string workingDirectory;
  ChildSetup setup{};
  ChildStack stack;
};

class LinuxProcess final : public Process {
 public:
  LinuxProcess(std::shared_ptr<LinuxProcessRecord> record, UniqueFd resume, UniqueFd status,
               std::unique_ptr<SuspendedChildImage> image);
  ~LinuxProcess() override;
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  bool WaitForExit(std::chrono::milliseconds limit) override { return waiter_.WaitForExit(limit); }
  std::optional<std::uint32_t> ExitCode() override { return waiter_.ExitCode(); }
  void CancelWait() override { waiter_.CancelWait(); }

  std::uint32_t ProcessId() const override;
  std::uint32_t ThreadId() const override { return ProcessId(); }
  bool Resume() override;
  bool Terminate(std::uint32_t exitCode) override { return record_->Terminate(exitCode); }
  std::unique_ptr<ProcessWaiter> DuplicateForWaiting() override;

  const std::shared_ptr<LinuxProcessRecord>& record() const { return record_; }

 private:
  // True when the child reported that its program could not run.
  bool LetGoOfImage(std::chrono::milliseconds limit);

  std::shared_ptr<LinuxProcessRecord> record_;
  LinuxProcessWaiter waiter_;
  UniqueFd resume_;
  UniqueFd status_;
  std::unique_ptr<SuspendedChildImage> image_;
};

LaunchResult SpawnSuspendedProcess(const LaunchRequest& request);

}  // namespace vx::platform
