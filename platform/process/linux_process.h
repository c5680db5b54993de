#pragma once
// A Linux process that starts suspended: the child prepares its standard handles and working
// directory and then waits on a pipe until it is resumed, and only then runs the program. It
// leads a process group of its own, is the child of a reaper of its own and dies with the host
// process (PR_SET_PDEATHSIG, see linux_suspended_child.h).
//
// The reaper reaps the process and hands its exit status over; every call of the host reaches the
// process through its process descriptor, never through its id, which may pass to another process
// once it has ended. The reaper lives until the last handle (and the job) is gone, which ends it,
// and with it the process and everything below it.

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
  LinuxProcessRecord(pid_t pid, UniqueFd pidfd, UniqueFd exitStatus, pid_t reaper,
                     UniqueFd reaperFd, std::unique_ptr<ChildStack> reaperStack)
      : pid_(pid),
        pidfd_(std::move(pidfd)),
        exitStatus_(std::move(exitStatus)),
        reaper_(reaper),
        reaperFd_(std::move(reaperFd)),
        reaperStack_(std::move(reaperStack)) {}
  ~LinuxProcessRecord();
  LinuxProcessRecord(const LinuxProcessRecord&) = delete;
  LinuxProcessRecord& operator=(const LinuxProcessRecord&) = delete;

  pid_t pid() const { return pid_; }
  pid_t reaper() const { return reaper_; }
  bool WaitForExit(std::chrono::milliseconds limit, const CancelEvent& cancel);
  std::optional<std::uint32_t> ExitCode();
  bool Terminate(std::uint32_t exitCode);

 private:
  const pid_t pid_;
  UniqueFd pidfd_;
  UniqueFd exitStatus_;  // the reaper writes the wait status here
  const pid_t reaper_;
  UniqueFd reaperFd_;
  std::unique_ptr<ChildStack> reaperStack_;
  std::mutex mutex_;
  std::optional<int> waitStatus_;               // guarded by mutex_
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
