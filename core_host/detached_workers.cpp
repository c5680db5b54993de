/*
 * Runs work on detached threads and keeps a count that a waiter can watch fall to zero.
 */
#include "core_host/detached_workers.h"

#include <thread>

namespace vx::host {

void DetachedWorkers::Launch(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread exists, so WaitForAll cannot miss one that is just starting.
    ++running_;
  }
  try {
    std::thread([this, body = std::move(body)]() mutable {
      body();
      body = nullptr;  // nothing of it may outlive the count
      std::lock_guard lock(mutex_);
      --running_;
      // Notified with the mutex held: a waiter cannot wake, return and destroy `changed_` during
      // the call.
      changed_.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard lock(mutex_);
    --running_;
    throw;
  }
}

void DetachedWorkers::WaitForAll() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace vx::host
