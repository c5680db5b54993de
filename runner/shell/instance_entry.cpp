#include "runner/shell/instance_entry.h"

#include <algorithm>

namespace vx::runner {
namespace {

int HandOver(const std::vector<std::string>& arguments, platform::SingleInstance& instance) {
  if (!instance.WaitForReady(platform::kReadyWait, platform::kReadyPoll)) return 1;
  if (arguments.size() == 1 && !arguments[0].empty() && arguments[0].find(':') != std::string::npos) {
    if (arguments[0].size() > platform::kMaxHandOverBytes) return 1;
    if (!instance.HandOver(arguments[0])) return 1;
  }
  // As on Windows, the raise is asked for and its outcome not waited on.
  instance.BringToFront();
  return 0;
}

}  // namespace

int RunInstanceEntry(const std::vector<std::string>& arguments, platform::SingleInstance& instance,
                     const InstanceActions& actions) {
  const platform::InstanceRole role = instance.Acquire();
  if (std::find(arguments.begin(), arguments.end(), kCleanupSwitch) != arguments.end()) {
    if (role == platform::InstanceRole::kPrimary && actions.cleanup) actions.cleanup();
    return 0;
  }
  switch (role) {
    case platform::InstanceRole::kUnavailable:
      return 1;
    case platform::InstanceRole::kSecondary:
      return HandOver(arguments, instance);
    case platform::InstanceRole::kPrimary:
      break;
  }
  return actions.runWindow ? actions.runWindow() : 1;
}

}  // namespace vx::runner
