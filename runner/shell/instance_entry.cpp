/*
 * Turns one launch into an exit code. RunInstanceEntry acquires the instance role first, then runs
 * the cleanup, hands over to the running instance or enters the window's life. A hand-over goes in
 * a fixed order: wait for the ready mark, send the link if there is one, then ask for the raise.
 */
#include "runner/shell/instance_entry.h"

#include <algorithm>

#include "platform/console/console_log.h"

namespace vx::runner {
namespace {

// A launch that ends with 1 says why on the console: started from a terminal, it would otherwise
// end without a word.
int Failed(const std::string& what, const platform::SingleInstance& instance) {
  // The instance may have no reason to give; the step's text then stands alone, without a dangling
  // colon.
  const std::string reason = instance.FailureReason();
  platform::ConsoleLine("[instance]", reason.empty() ? what : what + ": " + reason);
  return 1;
}

int HandOver(const std::vector<std::string>& arguments, platform::SingleInstance& instance,
             const std::function<bool()>& stopRequested) {
  switch (instance.WaitForReady(platform::kReadyWait, platform::kReadyPoll, stopRequested)) {
    case platform::ReadyWait::kReady:
      break;
    case platform::ReadyWait::kTimedOut:
      return Failed("hand-over: no running instance was ready within " +
                        std::to_string(platform::kReadyWait.count()) + " ms",
                    instance);
    case platform::ReadyWait::kFailed:
      return Failed("hand-over: cannot reach a running instance", instance);
    case platform::ReadyWait::kStopped:
      // Being asked to stop is no failure of the instance, so no failure reason is added here.
      platform::ConsoleLine("[instance]",
                            "hand-over: asked to stop before a running instance was ready");
      return 1;
  }
  // Only a lone argument with a colon counts as a link: "scheme:rest" is sent, while "--flag" or
  // two arguments merely raise the window.
  if (arguments.size() == 1 && !arguments[0].empty() && arguments[0].find(':') != std::string::npos) {
    // A link of exactly kMaxHandOverBytes still goes through; a longer one is refused whole, never
    // cut.
    if (arguments[0].size() > platform::kMaxHandOverBytes) {
      platform::ConsoleLine(
          "[instance]", "hand-over: the link is " + std::to_string(arguments[0].size()) +
                            " bytes, more than the " + std::to_string(platform::kMaxHandOverBytes) +
                            " a hand-over carries");
      return 1;
    }
    // A link that did not arrive ends the launch here, before the window is raised.
    if (!instance.HandOver(arguments[0])) {
      return Failed("hand-over: the link did not reach the running instance", instance);
    }
  }
  // As on Windows, the raise is asked for and its outcome not waited on.
  instance.BringToFront();
  return 0;
}

}  // namespace

int RunInstanceEntry(const std::vector<std::string>& arguments, platform::SingleInstance& instance,
                     const InstanceActions& actions) {
  // Acquired even for the cleanup switch, because the role tells whether this launch may run the
  // cleanup.
  const platform::InstanceRole role = instance.Acquire();
  if (std::find(arguments.begin(), arguments.end(), kCleanupSwitch) != arguments.end()) {
    if (role == platform::InstanceRole::kPrimary && actions.cleanup) actions.cleanup();
    return 0;
  }
  switch (role) {
    case platform::InstanceRole::kUnavailable:
      return Failed("cannot take the instance lock", instance);
    case platform::InstanceRole::kSecondary:
      return HandOver(arguments, instance, actions.stopRequested);
    case platform::InstanceRole::kPrimary:
      break;
  }
  // Reached by the primary alone; without a runWindow action it answers 1.
  return actions.runWindow ? actions.runWindow() : 1;
}

}  // namespace vx::runner
