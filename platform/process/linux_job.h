#pragma once
// A job object on Linux: a process group. The first process assigned leads it and every later
// one joins it; the children they start stay in it. Closing the job kills the whole group, and
// every process below the leader or adopted by the host (which becomes a child subreaper, see
// linux_process_tree.h), so that one that started its own session cannot outlive the job. The
// leader's record is kept until then, so the group's id cannot pass to another process group.

#include <sys/types.h>

#include <memory>

#include "platform/process/linux_process.h"

namespace vx::platform {

class LinuxJob final : public Job {
 public:
  LinuxJob();
  ~LinuxJob() override;

  // Only a process that has not yet run its program (a suspended one) can be moved.
  bool Assign(Process& process) override;

 private:
  std::shared_ptr<LinuxProcessRecord> leader_;
};

}  // namespace vx::platform
