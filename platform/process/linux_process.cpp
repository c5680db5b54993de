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

// True when the status pipe closed within the limit: the program ran or its process ended, and
// nothing reads its image any more. `execFailed` tells whether it reported that it could not run.
bool DrainStatus(const UniqueFd& status, std::chrono::milliseconds limit, bool& execFailed) {
  const CancelEvent never;
  while (status && PollWithCancel(status.get(), POLLIN, never, limit) == PollOutcome::Ready) {
    ChildReport report;
    if (!ReadReport(status.get(), report)) return true;
    if (report.stage == kExecFailed) execFailed = true;
  }
  return false;
}

// Kills the reaper, whose death ends the program too, and reaps it; its stack goes once nothing
// runs on it, or never when the reaper does not end in time.
void EndReaper(pid_t reaper, const UniqueFd& reaperFd, std::unique_ptr<ChildStack> stack) {
  siginfo_t info{};
  if (!reaperFd) {
    // Not reaped yet, so the id is still the reaper's.
    ::kill(reaper, SIGKILL);
    while (::waitid(P_PID, static_cast<id_t>(reaper), &info, WEXITED) != 0 && errno == EINTR) {
    }
    return;
  }
  ::syscall(SYS_pidfd_send_signal, reaperFd.get(), SIGKILL, nullptr, 0u);
  const CancelEvent never;
  if (PollWithCancel(reaperFd.get(), POLLIN, never, kLetGoLimit) == PollOutcome::Ready) {
    while (::waitid(kPidfdId, static_cast<id_t>(reaperFd.get()), &info, WEXITED) != 0 &&
           errno == EINTR) {
    }
    return;
  }
  (void)stack.release();
}

LaunchResult Failure(std::uint32_t error) { return LaunchResult{nullptr, error}; }

// A launch given up: the reaper goes, the program with it, and each stack and the image once
// nothing runs on them.
LaunchResult GiveUp(pid_t reaper, const UniqueFd& reaperFd, std::unique_ptr<ChildStack> reaperStack,
                    const UniqueFd& status, std::unique_ptr<SuspendedChildImage> image,
                    std::uint32_t error) {
  EndReaper(reaper, reaperFd, std::move(reaperStack));
  bool execFailed = false;
  if (!DrainStatus(status, kLetGoLimit, execFailed)) (void)image.release();
  return Failure(error);
}

std::mutex& LaunchMutex() {
  static auto* mutex = new std::mutex;  // outlives every static record
  return *mutex;
}

}  // namespace

LinuxProcessRecord::~LinuxProcessRecord() {
  EndReaper(reaper_, reaperFd_, std::move(reaperStack_));
}

bool LinuxProcessRecord::WaitForExit(std::chrono::milliseconds limit, const CancelEvent& cancel) {
  return PollWithCancel(pidfd_.get(), POLLIN, cancel, limit) == PollOutcome::Ready;
}

std::optional<std::uint32_t> LinuxProcessRecord::ExitCode() {
  pollfd ended{pidfd_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&ended, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::nullopt;
  if (ready == 0) return kStillActive;
  std::lock_guard lock(mutex_);
  // The reaper writes it as soon as it has reaped the process.
  const CancelEvent never;
  if (!waitStatus_ &&
      PollWithCancel(exitStatus_.get(), POLLIN, never, kLetGoLimit) == PollOutcome::Ready) {
    int status = 0;
    ssize_t got;
    do {
      got = ::read(exitStatus_.get(), &status, sizeof status);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof status)) waitStatus_ = status;
  }
  if (!waitStatus_) return std::nullopt;
  if (WIFEXITED(*waitStatus_)) return static_cast<std::uint32_t>(WEXITSTATUS(*waitStatus_));
  if (WTERMSIG(*waitStatus_) == SIGKILL && terminateCode_) return *terminateCode_;
  return WindowsExitCodeFromSignal(WTERMSIG(*waitStatus_));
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
  const bool closed = DrainStatus(status_, limit, execFailed);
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
  int exited[2];
  if (::pipe2(exited, O_CLOEXEC) != 0) return Failure(WindowsErrorFromErrno(errno));
  UniqueFd exitRead(exited[0]), exitWrite(exited[1]);

  image->setup = ChildSetup{::getpid(),
                            image->argv.data(),
                            image->envp.data(),
                            image->workingDirectory.c_str(),
                            input->fd(),
                            output->fd(),
                            resumeRead.get(),
                            resumeWrite.get(),
                            statusWrite.get(),
                            exitWrite.get(),
                            image->stack.top()};
  auto reaperStack = std::make_unique<ChildStack>();
  pid_t reaper;
  {
    std::lock_guard launching(LaunchMutex());
    reaper = StartSuspendedChild(image->setup, *reaperStack);
    if (reaper < 0) return Failure(WindowsErrorFromErrno(errno));
    // Closed before the next launch can copy them: a copy in another child would hold this
    // child's pipes open until that one runs its program.
    resumeRead.reset();
    statusWrite.reset();
    exitWrite.reset();
  }

  // Each failure below ends the reaper and the program before their memory goes.
  UniqueFd reaperFd(static_cast<int>(::syscall(SYS_pidfd_open, reaper, 0u)));
  if (!reaperFd) {
    const int error = errno;
    return GiveUp(reaper, reaperFd, std::move(reaperStack), statusRead, std::move(image),
                  WindowsErrorFromErrno(error));
  }
  ChildReport report;
  const bool reported = ReadReport(statusRead.get(), report);
  if (!reported || report.stage != kReady) {
    const std::uint32_t error = !reported ? kErrorGenFailure
                                : report.stage == kDirectoryFailed
                                    ? kErrorDirectory
                                    : WindowsErrorFromErrno(report.error);
    return GiveUp(reaper, reaperFd, std::move(reaperStack), statusRead, std::move(image), error);
  }
  // The reaper reaps the program only after it has ended: the id is the program's still.
  const pid_t pid = report.pid;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
  if (!pidfd) {
    const int error = errno;
    return GiveUp(reaper, reaperFd, std::move(reaperStack), statusRead, std::move(image),
                  WindowsErrorFromErrno(error));
  }
  auto record =
      std::make_shared<LinuxProcessRecord>(pid, std::move(pidfd), std::move(exitRead), reaper,
                                           std::move(reaperFd), std::move(reaperStack));
  return LaunchResult{std::make_unique<LinuxProcess>(std::move(record), std::move(resumeWrite),
                                                     std::move(statusRead), std::move(image)),
                      0};
}

}  // namespace vx::platform
