#include "platform/process/linux_job.h"

#include <signal.h>
#include <unistd.h>

#include "platform/process/linux_process_tree.h"

namespace vx::platform {
namespace {

// A killed process is gone at once unless it is stuck inside the kernel.
constexpr std::chrono::milliseconds kLeaderExitLimit{1000};

}  // namespace

LinuxJob::LinuxJob() { BecomeChildSubreaper(); }

LinuxJob::~LinuxJob() {
  if (!leader_) return;
  ::killpg(leader_->pid(), SIGKILL);
  // What left the group (a new session, say) is still below the core, or the host's by adoption.
  EndProcessTree(leader_->pid(), kLeaderExitLimit);
  // So that the leader is reaped with its record rather than left behind as a zombie.
  const CancelEvent never;
  leader_->WaitForExit(kLeaderExitLimit, never);
}

bool LinuxJob::Assign(Process& process) {
  auto* linuxProcess = dynamic_cast<LinuxProcess*>(&process);
  if (!linuxProcess) return false;
  const pid_t pid = linuxProcess->record()->pid();
  const pid_t group = leader_ ? leader_->pid() : pid;
  if (::setpgid(pid, group) != 0) return false;
  if (!leader_) leader_ = linuxProcess->record();
  return true;
}

}  // namespace vx::platform
