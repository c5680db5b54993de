/*
 * Hands every launcher call on to the Linux pipe, job or spawning code. The launcher keeps no
 * state of its own, so calls share nothing through it.
 */
#include "platform/process/linux_process_launcher.h"

#include "platform/process/linux_job.h"
#include "platform/process/linux_pipes.h"
#include "platform/process/linux_process.h"

namespace vx::platform {

std::optional<OutputPipe> LinuxProcessLauncher::CreateOutputPipe() { return MakeLinuxOutputPipe(); }

std::optional<InputPipe> LinuxProcessLauncher::CreateInputPipe() { return MakeLinuxInputPipe(); }

// Never empty: a failed allocation throws instead of returning null.
std::unique_ptr<Job> LinuxProcessLauncher::CreateKillOnCloseJob() {
  return std::make_unique<LinuxJob>();
}

LaunchResult LinuxProcessLauncher::CreateSuspended(const LaunchRequest& request) {
  return SpawnSuspendedProcess(request);
}

}  // namespace vx::platform
