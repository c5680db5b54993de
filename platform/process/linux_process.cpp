#include "platform/process/linux_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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
#include "platform/process/linux_windows_codes.h"

extern char** environ;

namespace vx::platform {
namespace {

constexpr idtype_t kPidfdId = static_cast<idtype_t>(3);  // P_PIDFD
constexpr unsigned kCloseRangeCloexec = 1u << 2;         // CLOSE_RANGE_CLOEXEC
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorGenFailure = 31;
// exec is quick; a child that has not reported by then is taken as running.
constexpr std::chrono::milliseconds kExecReportLimit{10000};

// What the child tells the host through its status pipe.
enum ChildStage : std::int32_t {
  kReady = 0,
  kSetupFailed = 1,
  kDirectoryFailed = 2,
  kExecFailed = 3
};

struct ChildReport {
  std::int32_t stage = kReady;
  std::int32_t error = 0;
};

// Everything the child needs, prepared before fork: between fork and exec the child may only
// make system calls (no allocation: another thread of the host may have held the heap lock).
struct ChildSetup {
  pid_t parent;
  char* const* argv;
  char* const* envp;
  const char* workingDirectory;
  int standardInput;
  int standardOutput;
  int resume;
  int status;
};

void Report(int status, ChildStage stage, int error) {
  const ChildReport report{stage, error};
  ssize_t written;
  do {
    written = ::write(status, &report, sizeof report);
  } while (written < 0 && errno == EINTR);
}

// Nothing of the host but the three standard handles reaches the program.
void CloseOnExecAboveStandardHandles() {
  if (::syscall(SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0) return;
  rlimit limit{};
  int last = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    last = static_cast<int>(limit.rlim_cur < 65536 ? limit.rlim_cur : 65536);
  }
  for (int fd = 3; fd < last; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void RunChild(const ChildSetup& s) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != s.parent) ::_exit(127);

  // The forking thread's signal mask and the host's handlers are the host's, not the program's.
  struct sigaction byDefault;
  std::memset(&byDefault, 0, sizeof byDefault);
  byDefault.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // Lifted above the standard numbers first, so that no move below overwrites a source.
  int in = s.standardInput < 3 ? ::fcntl(s.standardInput, F_DUPFD_CLOEXEC, 3) : s.standardInput;
  int out = s.standardOutput < 3 ? ::fcntl(s.standardOutput, F_DUPFD_CLOEXEC, 3) : s.standardOutput;
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) {
    Report(s.status, kSetupFailed, errno);
    ::_exit(127);
  }
  if (::chdir(s.workingDirectory) != 0) {
    Report(s.status, kDirectoryFailed, errno);
    ::_exit(127);
  }
  CloseOnExecAboveStandardHandles();
  Report(s.status, kReady, 0);

  char go = 0;
  ssize_t got;
  do {
    got = ::read(s.resume, &go, 1);
  } while (got < 0 && errno == EINTR);
  if (got != 1) ::_exit(127);  // the host closed the resume pipe: it gave up on this process
  ::execve(s.argv[0], s.argv, s.envp);
  Report(s.status, kExecFailed, errno);
  ::_exit(127);
}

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
                           UniqueFd status)
    : record_(std::move(record)),
      waiter_(record_),
      resume_(std::move(resume)),
      status_(std::move(status)) {}

std::uint32_t LinuxProcess::ProcessId() const { return static_cast<std::uint32_t>(record_->pid()); }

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
  if (written != 1) return false;

  // The status pipe closes with a successful exec; a failed one reports first.
  const CancelEvent never;
  ChildReport report;
  const bool execFailed =
      PollWithCancel(status_.get(), POLLIN, never, kExecReportLimit) == PollOutcome::Ready &&
      ReadReport(status_.get(), report) && report.stage == kExecFailed;
  status_.reset();
  return !execFailed;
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

  std::vector<std::string> words{request.program.string()};
  words.insert(words.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string workingDirectory = request.workingDirectory.string();

  int resume[2];
  int status[2];
  if (::pipe2(resume, O_CLOEXEC) != 0) return Failure(WindowsErrorFromErrno(errno));
  UniqueFd resumeRead(resume[0]), resumeWrite(resume[1]);
  if (::pipe2(status, O_CLOEXEC) != 0) return Failure(WindowsErrorFromErrno(errno));
  UniqueFd statusRead(status[0]), statusWrite(status[1]);

  const ChildSetup setup{::getpid(),  argv.data(),  environ,          workingDirectory.c_str(),
                         input->fd(), output->fd(), resumeRead.get(), statusWrite.get()};
  pid_t pid;
  {
    std::unique_lock forked = LockForkedChildren();
    pid = ::fork();
    if (pid == 0) RunChild(setup);
    if (pid < 0) return Failure(WindowsErrorFromErrno(errno));
    RegisterForkedChild(pid);
  }

  resumeRead.reset();
  statusWrite.reset();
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
                                                     std::move(statusRead)),
                      0};
}

}  // namespace vx::platform
