#pragma once

#include "platform/process/process_launcher.h"

namespace vx::platform {

// Any thread may launch: a process dies with the host process, not with the thread that launched
// it, since one long-lived thread of the launcher's own creates every process.
class LinuxProcessLauncher final : public ProcessLauncher {
 public:
  std::optional<OutputPipe> CreateOutputPipe() override;
  std::optional<InputPipe> CreateInputPipe() override;
  std::unique_ptr<Job> CreateKillOnCloseJob() override;
  LaunchResult CreateSuspended(const LaunchRequest& request) override;
};

}  // namespace vx::platform
