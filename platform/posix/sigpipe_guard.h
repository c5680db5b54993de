#pragma once

#include <signal.h>

namespace vx::platform {

// Writing to a pipe whose reader is gone raises SIGPIPE in the writing thread, which would end
// the host. While a guard lives the signal is blocked for this thread (the write fails with
// EPIPE instead), and a signal left pending is taken back when it goes.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
};

}  // namespace vx::platform
