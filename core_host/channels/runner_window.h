#pragma once

#include <memory>

#include "core_host/core_host.h"
#include "engine/task_runner.h"

namespace vx::host {

// The host's window thread is the engine's platform runner, where every channel handler runs.
// The private message is a task posted there; so is a resume, which on Windows the window
// receives from the system. Both tasks use the host, which must outlive the runner's queue.
class RunnerWindow final : public WindowPoster {
 public:
  RunnerWindow(CoreHost& host, std::shared_ptr<engine::TaskRunner> windowThread)
      : host_(host), windowThread_(std::move(windowThread)) {}

  bool PostDeliverEvents() override;
  // Any thread.
  void PostSystemResume();

 private:
  CoreHost& host_;
  std::shared_ptr<engine::TaskRunner> windowThread_;
};

}  // namespace vx::host
