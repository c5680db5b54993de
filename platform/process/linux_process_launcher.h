#pragma once

#include "platform/process/process_launcher.h"

namespace vx::platform {

// Processes are forked by the calling thread and die when that thread ends, so the host creates
// them on a thread that lives as long as it does (its window thread).
class LinuxProcessLauncher final : public ProcessLauncher {
 public:
  std::optional<OutputPipe> CreateOutputPipe() override;
  std::optional<InputPipe> CreateInputPipe() override;
  std::unique_ptr<Job> CreateKillOnCloseJob() override;
  LaunchResult CreateSuspended(const LaunchRequest& request) override;
};

}  // namespace vx::platform
