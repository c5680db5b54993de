#pragma once
// Threads that nobody joins (the DNS policy worker): each runs to its end on its own. The host
// only counts them, so that it is not destroyed while one still uses it.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vx::host {

class DetachedWorkers {
 public:
  DetachedWorkers() = default;
  ~DetachedWorkers() { WaitForAll(); }
  DetachedWorkers(const DetachedWorkers&) = delete;
  DetachedWorkers& operator=(const DetachedWorkers&) = delete;

  // Throws std::system_error when no thread can be started.
  void Launch(std::function<void()> body);
  void WaitForAll();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace vx::host
