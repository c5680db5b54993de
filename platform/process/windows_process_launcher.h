#pragma once
// CreateProcessW with CREATE_SUSPENDED and CREATE_NO_WINDOW, the host's environment, and only the
// two child ends inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST): an inheritable handle that another
// thread of the host holds at that moment never reaches the core.

#include "platform/process/process_launcher.h"

namespace vx::platform {

class WindowsProcessLauncher final : public ProcessLauncher {
 public:
  std::optional<OutputPipe> CreateOutputPipe() override;
  std::optional<InputPipe> CreateInputPipe() override;
  std::unique_ptr<Job> CreateKillOnCloseJob() override;
  LaunchResult CreateSuspended(const LaunchRequest& request) override;
  std::error_code LastError() const override;
};

}  // namespace vx::platform
