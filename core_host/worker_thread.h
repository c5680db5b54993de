#pragma once
// A thread of the host that can be waited for with a limit (WaitForSingleObject on a thread
// handle) and told to give up its blocking call. It never outlives its owner: going away while
// it still runs cancels it and joins it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vx::host {

class WorkerThread {
 public:
  WorkerThread() = default;
  // Throws std::system_error when no thread can be started. `cancel` makes the body's blocking
  // call return (it may run while the body is already done).
  WorkerThread(std::function<void()> body, std::function<void()> cancel);
  ~WorkerThread();
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&& other) noexcept;

  bool joinable() const { return thread_.joinable(); }
  // True once the body has returned (also when it returned before the call).
  bool WaitFor(std::chrono::milliseconds limit);
  void Cancel();
  // Also lets go of the cancel callback and what it holds.
  void Join();

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };

  std::shared_ptr<Done> done_;
  std::function<void()> cancel_;
  std::thread thread_;
};

}  // namespace vx::host
