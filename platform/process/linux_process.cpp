#include "platform/process/linux_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/poll_wait.h"
#include "platform/posix/sigpipe_guard.h"
#include "platform/process/linux_pipes.h"
#include "platform/process/linux_process_tree.h"
#include "platform/process/linux_suspended_child.h"
#include "platform/process/linux_windows_codes.h"

extern char** environ;

namespace vx::platform {
namespace {

constexpr idtype_t kPidfdId = static_cast<idtype_t>(3);  // P_PIDFD
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorGenFailure = 31;
// exec is quick; a child that has not reported by then is taken as running.
constexpr std::chrono::milliseconds kExecReportLimit{10000};
// How long a child that was never resumed may take to end once its resume pipe is closed (a
// loaded machine included); one that outlives it (another launch's child still holds a copy of
// the pipe) keeps its image.
constexpr std::chrono::milliseconds kLetGoLimit{10000};

// False at the end of the pipe.
bool ReadReport(int fd, ChildReport& report) {
  ssize_t got;
  do {
    got = ::read(fd, &report, sizeof report);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof report);
}

void ReapAfterKill(pid_t pid) {
  ::kill(pid, SIGKILL);
  int ignored;
  while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
  }
  UnregisterForkedChild(pid);
}

LaunchResult Failure(std::uint32_t error) { return LaunchResult{nullptr, error}; }

}  // namespace

LinuxProcessRecord::~LinuxProcessRecord() {
  siginfo_t info{};
  // One still running stays registered: a job must not take it for an adopted process.
  if (::waitid(kPidfdId, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG) == 0 &&
      info.si_pid != 0) {
    UnregisterForkedChild(pid_);
  }
}

bool LinuxProcessRecord::WaitForExit(std::chrono::milliseconds limit, const CancelEvent& cancel) {
  return PollWithCancel(pidfd_.get(), POLLIN, cancel, limit) == PollOutcome::Ready;
}

std::optional<std::uint32_t> LinuxProcessRecord::ExitCode() {
  siginfo_t info{};
  if (::waitid(kPidfdId, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG | WNOWAIT) !=
      0) {
    return std::nullopt;
  }
  if (info.si_pid == 0) return kStillActive;
  if (info.si_code == CLD_EXITED) return static_cast<std::uint32_t>(info.si_status);
  std::lock_guard lock(mutex_);
  if (info.si_status == SIGKILL && terminateCode_) return *terminateCode_;
  return WindowsExitCodeFromSignal(info.si_status);
}

bool LinuxProcessRecord::Terminate(std::uint32_t exitCode) {
  const std::optional<std::uint32_t> code = ExitCode();
  if (code && *code != kStillActive) return false;  // it has ended
  {
    std::lock_guard lock(mutex_);
    if (!terminateCode_) terminateCode_ = exitCode;
  }
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0u) == 0;
}

bool LinuxProcessWaiter::WaitForExit(std::chrono::milliseconds limit) {
  return record_->WaitForExit(limit, cancel_);
}

std::optional<std::uint32_t> LinuxProcessWaiter::ExitCode() { return record_->ExitCode(); }

LinuxProcess::LinuxProcess(std::shared_ptr<LinuxProcessRecord> record, UniqueFd resume,
                           UniqueFd status, std::unique_ptr<SuspendedChildImage> image)
    : record_(std::move(record)),
      waiter_(record_),
      resume_(std::move(resume)),
      status_(std::move(status)),
      image_(std::move(image)) {}

// A child that was never resumed ends when its resume pipe closes; its memory goes after it.
LinuxProcess::~LinuxProcess() {
  resume_.reset();
  LetGoOfImage(kLetGoLimit);
}

std::uint32_t LinuxProcess::ProcessId() const { return static_cast<std::uint32_t>(record_->pid()); }

// The status pipe closes when the child has run its program or ended: from then on nothing reads
// the image. A child that does neither in time keeps it for ever rather than read freed memory.
bool LinuxProcess::LetGoOfImage(std::chrono::milliseconds limit) {
  bool execFailed = false;
  bool closed = false;
  const CancelEvent never;
  while (status_ && PollWithCancel(status_.get(), POLLIN, never, limit) == PollOutcome::Ready) {
    ChildReport report;
    if (!ReadReport(status_.get(), report)) {
      closed = true;
      break;
    }
    if (report.stage == kExecFailed) execFailed = true;
  }
  status_.reset();
  if (closed) {
    image_.reset();
  } else {
    (void)image_.release();
  }
  return execFailed;
}

bool LinuxProcess::Resume() {
  if (!resume_) return false;
  ssize_t written;
  {
    SigpipeGuard guard;  // a child that is gone has closed its end
    const char go = 'g';
    do {
      written = ::write(resume_.get(), &go, 1);
    } while (written < 0 && errno == EINTR);
  }
  resume_.reset();
  // A successful exec closes the status pipe; a failed one reports first.
  const bool execFailed = LetGoOfImage(kExecReportLimit);
  return written == 1 && !execFailed;
}

std::unique_ptr<ProcessWaiter> LinuxProcess::DuplicateForWaiting() {
  auto waiter = std::make_unique<LinuxProcessWaiter>(record_);
  if (!waiter->valid()) return nullptr;
  return waiter;
}

LaunchResult SpawnSuspendedProcess(const LaunchRequest& request) {
  auto* input = dynamic_cast<LinuxChildPipeEnd*>(request.standardInput);
  auto* output = dynamic_cast<LinuxChildPipeEnd*>(request.standardOutput);
  if (!input || !output) return Failure(kErrorInvalidHandle);

  // CreateProcessW refuses a program it cannot run before any process exists.
  struct stat st {};
  if (::stat(request.program.c_str(), &st) != 0) return Failure(WindowsErrorFromErrno(errno));
  if (!S_ISREG(st.st_mode)) return Failure(WindowsErrorFromErrno(EACCES));
  if (::access(request.program.c_str(), X_OK) != 0) return Failure(WindowsErrorFromErrno(errno));

  auto image = std::make_unique<SuspendedChildImage>();
  image->words.push_back(request.program.string());
  image->words.insert(image->words.end(), request.arguments.begin(), request.arguments.end());
  for (auto& word : image->words) image->argv.push_back(word.data());
  image->argv.push_back(nullptr);
  for (char** entry = environ; *entry; ++entry) image->environment.emplace_back(*entry);
  for (auto& entry : image->environment) image->envp.push_back(entry.data());
  image->envp.push_back(nullptr);
  image->workingDirectory = request.workingDirectory.string();

  int resume[2];
  int status[2];
  if (::pipe2(resume, O_CLOEXEC) != 0) return Failure(WindowsErrorFromErrno(errno));
  UniqueFd resumeRead(resume[0]), resumeWrite(resume[1]);
  if (::pipe2(status, O_CLOEXEC) != 0) return Failure(WindowsErrorFromErrno(errno));
  UniqueFd statusRead(status[0]), statusWrite(status[1]);

  image->setup = ChildSetup{::getpid(),
                            image->argv.data(),
                            image->envp.data(),
                            image->workingDirectory.c_str(),
                            input->fd(),
                            output->fd(),
                            resumeRead.get(),
                            resumeWrite.get(),
                            statusWrite.get()};
  pid_t pid;
  {
    std::unique_lock forked = LockForkedChildren();
    pid = StartSuspendedChild(image->setup, image->stack);
    if (pid < 0) return Failure(WindowsErrorFromErrno(errno));
    RegisterForkedChild(pid);
    // Closed before the next launch can copy them: a copy in another child would hold this
    // child's pipes open until that one runs its program.
    resumeRead.reset();
    statusWrite.reset();
  }

  // Each failure below reaps the child before its image goes.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
  if (!pidfd) {
    const int error = errno;
    ReapAfterKill(pid);
    return Failure(WindowsErrorFromErrno(error));
  }
  ChildReport report;
  const bool reported = ReadReport(statusRead.get(), report);
  if (!reported || report.stage != kReady) {
    ReapAfterKill(pid);
    if (!reported) return Failure(kErrorGenFailure);
    return Failure(report.stage == kDirectoryFailed ? kErrorDirectory
                                                    : WindowsErrorFromErrno(report.error));
  }
  auto record = std::make_shared<LinuxProcessRecord>(pid, std::move(pidfd));
  return LaunchResult{std::make_unique<LinuxProcess>(std::move(record), std::move(resumeWrite),
                                                     std::move(statusRead), std::move(image)),
                      0};
}

}  // namespace vx::platform
