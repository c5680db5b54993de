#pragma once
// Interface changes come from a route netlink socket (links, addresses and routes of both
// families). A resume is seen as a jump of the time the machine spent suspended: the gap between
// CLOCK_BOOTTIME, which counts the sleep, and CLOCK_MONOTONIC, which does not.

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/change_notify/change_notifier.h"

namespace vx::platform {

// Milliseconds the machine has spent suspended since it booted.
std::int64_t SuspendedMilliseconds();

struct ResumeWatch {
  std::function<std::int64_t()> suspendedMs = SuspendedMilliseconds;
  std::chrono::milliseconds checkInterval{2000};
  // Shorter sleeps are not told.
  std::chrono::milliseconds minimumSleep{1000};
};

class LinuxChangeNotifier final : public ChangeNotifier {
 public:
  explicit LinuxChangeNotifier(ResumeWatch resumeWatch = {});

  std::unique_ptr<ChangeSubscription> NotifyIpInterfaceChange(
      std::function<void()> callback) override;
  std::unique_ptr<ChangeSubscription> NotifySystemResume(std::function<void()> callback) override;

 private:
  ResumeWatch resumeWatch_;
};

}  // namespace vx::platform
