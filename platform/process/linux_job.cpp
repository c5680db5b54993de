#include "platform/process/linux_job.h"

#include "platform/process/linux_process_tree.h"

namespace vx::platform {
namespace {

// A killed process is gone at once unless it is stuck inside the kernel.
constexpr std::chrono::milliseconds kMemberExitLimit{1000};

}  // namespace

LinuxJob::~LinuxJob() {
  for (const auto& member : members_) EndProcessTree(member->reaper(), kMemberExitLimit);
  const CancelEvent never;
  for (const auto& member : members_) member->WaitForExit(kMemberExitLimit, never);
}

bool LinuxJob::Assign(Process& process) {
  auto* linuxProcess = dynamic_cast<LinuxProcess*>(&process);
  if (!linuxProcess) return false;
  members_.push_back(linuxProcess->record());
  return true;
}

}  // namespace vx::platform
