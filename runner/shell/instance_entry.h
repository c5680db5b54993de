#pragma once
// The decision every launch makes first: maintenance, hand-over to the running instance, or the
// user interface.

#include <functional>
#include <string>
#include <vector>

#include "platform/instance/single_instance.h"

namespace vx::runner {

inline constexpr std::string_view kCleanupSwitch = "--vx-cleanup";

struct InstanceActions {
  std::function<void()> cleanup;   // the adapter sweep and DNS-rule removal; primary only
  std::function<int()> runWindow;  // the primary instance's life; answers its exit code
  std::function<bool()> stopRequested;  // the launch was asked to stop (a signal); may be empty
};

// Answers the process's exit code. "--vx-cleanup" in any position wins: the primary runs the
// cleanup, any other launch does nothing, and both exit 0 without a window. A later launch waits
// for the running instance's ready mark, hands over a single argument that holds ":" (at most
// 32768 bytes) and brings its window to the front; asked to stop while it waits, it ends at once.
// A launch that fails or stops before its window answers 1 and writes one "[instance]" console
// line saying which step failed and why.
int RunInstanceEntry(const std::vector<std::string>& arguments, platform::SingleInstance& instance,
                     const InstanceActions& actions);

}  // namespace vx::runner
