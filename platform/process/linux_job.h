#pragma once
// A job object on Linux: the processes assigned to it, each below a reaper of its own (see
// linux_suspended_child.h). Closing the job kills every process below each reaper, the assigned
// one and everything it started, also one that started its own session or lost its parent, and
// nothing that the host started otherwise. The records are kept until then, so that the reapers
// live through the sweep.

#include <memory>
#include <vector>

#include "platform/process/linux_process.h"

namespace vx::platform {

class LinuxJob final : public Job {
 public:
  ~LinuxJob() override;

  bool Assign(Process& process) override;

 private:
  std::vector<std::shared_ptr<LinuxProcessRecord>> members_;
};

}  // namespace vx::platform
