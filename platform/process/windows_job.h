#pragma once
// An unnamed job object whose one limit is JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: closing its
// handle, the only one, ends every process in it, the children they started included.

#include "platform/process/process_launcher.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {

class WindowsJob final : public Job {
 public:
  // Empty when the job or its limit cannot be set up.
  static std::unique_ptr<WindowsJob> Create();
  bool Assign(Process& process) override;

 private:
  explicit WindowsJob(UniqueHandle job) : job_(std::move(job)) {}
  UniqueHandle job_;
};

}  // namespace vx::platform
