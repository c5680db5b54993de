#pragma once
// The Linux stand-in for cancelling a blocking call from another thread (CancelSynchronousIo, an
// event handle): an eventfd that a waiting poll() watches beside the descriptor it waits for.

#include <atomic>

#include "platform/posix/unique_fd.h"

namespace vx::platform {

class CancelEvent {
 public:
  CancelEvent();

  // False when the eventfd could not be made; such an event cannot wake a waiter.
  bool valid() const { return static_cast<bool>(fd_); }
  // Any thread; stays raised.
  void Raise();
  bool IsRaised() const { return raised_.load(); }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
  std::atomic<bool> raised_{false};
};

}  // namespace vx::platform
