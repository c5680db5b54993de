#pragma once
// Interface changes through NotifyIpInterfaceChange (all families, no initial notification),
// cancelled with CancelMibChangeNotify2. Resumes through WM_POWERBROADCAST, which the system sends
// only to top-level windows: a hidden window of class kResumeWindowClass on a thread of its own.

#include "platform/change_notify/change_notifier.h"

namespace vx::platform {

inline constexpr wchar_t kResumeWindowClass[] = L"Veltrix.ResumeWatch.v1";

class WindowsChangeNotifier final : public ChangeNotifier {
 public:
  std::unique_ptr<ChangeSubscription> NotifyIpInterfaceChange(
      std::function<void()> callback) override;
  std::unique_ptr<ChangeSubscription> NotifySystemResume(std::function<void()> callback) override;
};

}  // namespace vx::platform
