#include "platform/process/linux_suspended_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vx::platform {
namespace {

constexpr std::size_t kStackSize = 64 * 1024;
constexpr unsigned kCloseRangeCloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC
constexpr long kSignalSetBytes = 8;               // the kernel's sigset_t
constexpr int kLastSignal = 64;

// The child runs in the host's memory with the forking thread's thread pointer: the sanitizers'
// checks (and their thread state) and libc's errno would be the host thread's, so the child's
// code is built without them and calls the kernel directly.
#define VX_CHILD_CODE __attribute__((no_sanitize("address", "undefined"), noinline))

VX_CHILD_CODE long Sys(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
#if defined(__x86_64__)
  long result;
  register long r10 __asm__("r10") = d;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                   : "rcx", "r11", "memory");
  return result;
#elif defined(__aarch64__)
  register long x8 __asm__("x8") = number;
  register long x0 __asm__("x0") = a;
  register long x1 __asm__("x1") = b;
  register long x2 __asm__("x2") = c;
  register long x3 __asm__("x3") = d;
  __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  return x0;
#else
#error "the suspended child needs its system call instruction for this processor"
#endif
}

// The kernel's own layout of a signal action.
struct KernelSigaction {
  long handler;
  unsigned long flags;
  long restorer;
  unsigned long mask;
};

VX_CHILD_CODE void Report(int status, ChildStage stage, long error) {
  ChildReport report;
  report.stage = stage;
  report.error = static_cast<std::int32_t>(-error);
  report.pid = static_cast<std::int32_t>(Sys(SYS_getpid));
  while (Sys(SYS_write, status, reinterpret_cast<long>(&report), sizeof report) == -EINTR) {
  }
}

[[noreturn]] VX_CHILD_CODE void Exit() {
  for (;;) Sys(SYS_exit_group, 127);
}

// How many handles to visit when close_range is missing.
VX_CHILD_CODE long HandleLimit() {
  rlimit limit;
  limit.rlim_cur = 1024;
  limit.rlim_max = 1024;
  if (Sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, reinterpret_cast<long>(&limit)) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    return limit.rlim_cur < 65536 ? static_cast<long>(limit.rlim_cur) : 65536;
  }
  return 1024;
}

// Nothing of the host but the three standard handles reaches the program.
VX_CHILD_CODE void CloseOnExecAboveStandardHandles() {
  if (Sys(SYS_close_range, 3, ~0u, kCloseRangeCloexec) == 0) return;
  const long last = HandleLimit();
  for (long fd = 3; fd < last; ++fd) Sys(SYS_fcntl, fd, F_SETFD, FD_CLOEXEC);
}

// The reaper holds none of the host's handles but the one it writes to, which becomes 0: a pipe
// end of the host's would stay open while it lives.
VX_CHILD_CODE int KeepOnlyHandle(int kept) {
  if (kept != 0) Sys(SYS_dup3, kept, 0, 0);
  if (Sys(SYS_close_range, 1, ~0u, 0) != 0) {
    const long last = HandleLimit();
    for (long fd = 1; fd < last; ++fd) Sys(SYS_close, fd);
  }
  return 0;
}

VX_CHILD_CODE void ResetSignalHandlers() {
  KernelSigaction byDefault;
  byDefault.handler = 0;  // SIG_DFL
  byDefault.flags = 0;
  byDefault.restorer = 0;
  byDefault.mask = 0;
  for (long sig = 1; sig <= kLastSignal; ++sig) {
    Sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&byDefault), 0, kSignalSetBytes);
  }
}

// What the program's process reads first, on its reaper's stack.
struct ProgramStart {
  const ChildSetup* setup;
  long reaper;
};

VX_CHILD_CODE int RunProgram(void* argument) {
  const ProgramStart& start = *static_cast<const ProgramStart*>(argument);
  const ChildSetup& s = *start.setup;
  Sys(SYS_close, s.resumeWrite);
  Sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (Sys(SYS_getppid) != start.reaper) Exit();

  // The host's handlers are not the program's, and the mask the host blocked for the start goes.
  ResetSignalHandlers();
  unsigned long none = 0;
  Sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, kSignalSetBytes);
  // A terminal's signals for the host's group (Ctrl-C) are the host's to pass on, not the program's.
  const long grouped = Sys(SYS_setpgid, 0, 0);
  if (grouped != 0) {
    Report(s.status, kSetupFailed, grouped);
    Exit();
  }

  // Lifted above the standard numbers first, so that no move below overwrites a source.
  long in = s.standardInput < 3 ? Sys(SYS_fcntl, s.standardInput, F_DUPFD_CLOEXEC, 3)
                                : s.standardInput;
  long out = s.standardOutput < 3 ? Sys(SYS_fcntl, s.standardOutput, F_DUPFD_CLOEXEC, 3)
                                  : s.standardOutput;
  long failed = in < 0 ? in : out;
  if (failed >= 0) failed = Sys(SYS_dup3, in, 0, 0);
  if (failed >= 0) failed = Sys(SYS_dup3, out, 1, 0);
  if (failed >= 0) failed = Sys(SYS_dup3, out, 2, 0);
  if (failed < 0) {
    Report(s.status, kSetupFailed, failed);
    Exit();
  }
  const long moved = Sys(SYS_chdir, reinterpret_cast<long>(s.workingDirectory));
  if (moved != 0) {
    Report(s.status, kDirectoryFailed, moved);
    Exit();
  }
  CloseOnExecAboveStandardHandles();
  Report(s.status, kReady, 0);

  char go = 0;
  long got;
  do {
    got = Sys(SYS_read, s.resume, reinterpret_cast<long>(&go), 1);
  } while (got == -EINTR);
  if (got != 1) Exit();  // the host closed the resume pipe: it gave up on this process
  const long ran = Sys(SYS_execve, reinterpret_cast<long>(s.argv[0]),
                       reinterpret_cast<long>(s.argv), reinterpret_cast<long>(s.envp));
  Report(s.status, kExecFailed, ran);
  Exit();
}

// Reaps what comes to it until it is killed, and hands the program's wait status to the host.
[[noreturn]] VX_CHILD_CODE void ReapUntilKilled(long program, int exitStatus) {
  unsigned long childEnded = 1ul << (SIGCHLD - 1);
  for (;;) {
    for (;;) {
      int status = 0;
      const long reaped = Sys(SYS_wait4, -1, reinterpret_cast<long>(&status), WNOHANG, 0);
      if (reaped <= 0) break;
      if (reaped != program) continue;
      while (Sys(SYS_write, exitStatus, reinterpret_cast<long>(&status), sizeof status) == -EINTR) {
      }
    }
    // SIGCHLD stays blocked: one that came since the last reap is pending and returns at once.
    Sys(SYS_rt_sigtimedwait, reinterpret_cast<long>(&childEnded), 0, 0, kSignalSetBytes);
  }
}

// The only child subreaper above the program: whatever descends from the program and is orphaned
// comes here, and nothing else can.
VX_CHILD_CODE int RunReaper(void* argument) {
  const ChildSetup& s = *static_cast<const ChildSetup*>(argument);
  Sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
  if (Sys(SYS_getppid) != s.parent) Exit();
  const long subreaper = Sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);
  if (subreaper != 0) {
    Report(s.status, kSetupFailed, subreaper);
    Exit();
  }
  // An ignored SIGCHLD would have the kernel reap the program too.
  ResetSignalHandlers();
  const ProgramStart start{&s, Sys(SYS_getpid)};
  // libc's clone touches no memory of the thread but errno, on a failure, which is not read.
  const long program =
      ::clone(RunProgram, s.programStack, CLONE_VM | SIGCHLD, const_cast<ProgramStart*>(&start));
  if (program < 0) {
    Report(s.status, kSetupFailed, -EAGAIN);
    Exit();
  }
  ReapUntilKilled(program, KeepOnlyHandle(s.exitStatus));
}

// The parent-death signal is tied to the thread that cloned the child, not to the host process:
// every clone runs on this one thread, which never ends.
class CloningThread {
 public:
  explicit CloningThread(pid_t owner) : owner_(owner) {}

  pid_t owner() const { return owner_; }

  // -1 with errno when the thread cannot start (the next launch tries again).
  pid_t Clone(const ChildSetup& setup, ChildStack& stack) {
    std::unique_lock lock(mutex_);
    if (!started_ && !Start()) {
      errno = EAGAIN;
      return -1;
    }
    changed_.wait(lock, [&] { return request_ == nullptr; });
    Request request{&setup, &stack};
    request_ = &request;
    changed_.notify_all();
    changed_.wait(lock, [&] { return request.done; });
    request_ = nullptr;
    changed_.notify_all();
    errno = request.error;
    return request.pid;
  }

 private:
  struct Request {
    const ChildSetup* setup;
    ChildStack* stack;
    pid_t pid = -1;
    int error = 0;
    bool done = false;
  };

  // Under mutex_. Every signal stays blocked in the thread, so that no handler of the host runs
  // on a child's stack.
  bool Start() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      std::thread([this] { Serve(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started_;
  }

  [[noreturn]] void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return request_ && !request_->done; });
      request_->pid = ::clone(RunReaper, request_->stack->top(), CLONE_VM | SIGCHLD,
                              const_cast<ChildSetup*>(request_->setup));
      request_->error = errno;
      request_->done = true;
      changed_.notify_all();
    }
  }

  const pid_t owner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;        // guarded by mutex_
  Request* request_ = nullptr;  // guarded by mutex_
};

// A copy of the host made by fork has no cloning thread and perhaps a locked copy of the host's:
// it starts one of its own and never touches the copy.
CloningThread& CloningThreadOfThisProcess() {
  static std::atomic<CloningThread*> current{nullptr};  // never destroyed, like its thread
  const pid_t self = ::getpid();
  CloningThread* known = current.load();
  while (!known || known->owner() != self) {
    auto* made = new CloningThread(self);
    if (current.compare_exchange_strong(known, made)) return *made;
    delete made;
  }
  return *known;
}

}  // namespace

ChildStack::ChildStack() {
  void* mapped = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapped != MAP_FAILED) base_ = mapped;
}

ChildStack::~ChildStack() {
  if (base_) ::munmap(base_, kStackSize);
}

void* ChildStack::top() const { return base_ ? static_cast<char*>(base_) + kStackSize : nullptr; }

pid_t StartSuspendedChild(const ChildSetup& setup, ChildStack& reaperStack) {
  if (!reaperStack.valid() || !setup.programStack) {
    errno = ENOMEM;
    return -1;
  }
  return CloningThreadOfThisProcess().Clone(setup, reaperStack);
}

}  // namespace vx::platform
