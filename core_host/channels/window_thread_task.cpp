#include "core_host/channels/window_thread_task.h"

#include <exception>
#include <future>
#include <memory>

namespace vx::host {
namespace {

// Owned by the posted task alone, so it goes when the task goes: run or not. A task destroyed
// unrun settles the wait with the refusal.
class Completion {
 public:
  explicit Completion(std::function<void()> work) : work_(std::move(work)) {}
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;
  ~Completion() {
    if (!settled_) done_.set_exception(std::make_exception_ptr(WindowTaskRefused()));
  }

  std::future<void> Future() { return done_.get_future(); }

  // Window thread, once.
  void Run() {
    settled_ = true;
    try {
      work_();
    } catch (...) {
      // Passed on to the waiting thread, which rethrows it.
      done_.set_exception(std::current_exception());
      return;
    }
    done_.set_value();
  }

 private:
  std::function<void()> work_;
  std::promise<void> done_;
  bool settled_ = false;
};

}  // namespace

void RunOnWindowThread(engine::TaskRunner& windowThread, std::function<void()> work) {
  if (windowThread.runsTasksOnCurrentThread()) {
    work();
    return;
  }
  auto completion = std::make_shared<Completion>(std::move(work));
  std::future<void> done = completion->Future();
  windowThread.post([completion = std::move(completion)] { completion->Run(); });
  done.get();
}

}  // namespace vx::host
