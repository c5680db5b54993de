/*
 * Runs a body on its own thread and signals its end through a shared state, which allows a timed
 * wait that std::thread lacks. Destruction and move assignment both cancel first and then join,
 * since the join has no limit.
 */
#include "core_host/worker_thread.h"

namespace vx::host {

WorkerThread::WorkerThread(std::function<void()> body, std::function<void()> cancel)
    : done_(std::make_shared<Done>()), cancel_(std::move(cancel)) {
  // Captures the shared state, not this, so the object can be moved while the body runs.
  thread_ = std::thread([done = done_, body = std::move(body)] {
    body();
    std::lock_guard lock(done->mutex);
    done->finished = true;
    done->changed.notify_all();
  });
}

WorkerThread::~WorkerThread() {
  if (!joinable()) return;
  Cancel();
  Join();
}

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable would terminate the process.
    if (joinable()) {
      Cancel();
      Join();
    }
    done_ = std::move(other.done_);
    cancel_ = std::move(other.cancel_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

bool WorkerThread::WaitFor(std::chrono::milliseconds limit) {
  // No state means never started, moved from or already joined.
  if (!done_) return true;
  std::unique_lock lock(done_->mutex);
  return done_->changed.wait_for(lock, limit, [&] { return done_->finished; });
}

void WorkerThread::Cancel() {
  if (cancel_) cancel_();
}

void WorkerThread::Join() {
  if (!thread_.joinable()) return;
  thread_.join();
  // The cancel callback holds the session's pipe and process handles: they close here, not when
  // the next session replaces this thread.
  cancel_ = nullptr;
  done_.reset();
}

}  // namespace vx::host
