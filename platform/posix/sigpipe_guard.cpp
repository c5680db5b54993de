/*
 * Blocks SIGPIPE for the calling thread during the guard's lifetime, then restores the earlier
 * mask.
 */
#include "platform/posix/sigpipe_guard.h"

#include <pthread.h>

#include <ctime>

namespace vx::platform {

SigpipeGuard::SigpipeGuard() {
  sigemptyset(&pipeOnly_);
  sigaddset(&pipeOnly_, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
}

SigpipeGuard::~SigpipeGuard() {
  sigset_t pending;
  sigemptyset(&pending);
  // A pending signal is consumed before unblocking would deliver it, unless the caller already had
  // it blocked.
  if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
      sigismember(&previous_, SIGPIPE) == 0) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipeOnly_, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace vx::platform
