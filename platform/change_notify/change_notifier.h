#pragma once
// The two kinds of system change the host follows: IP interface changes (NotifyIpInterfaceChange
// for all address families, without an initial notification; CancelMibChangeNotify2) and the
// machine's resume from sleep (WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC).

#include <functional>
#include <memory>

namespace vx::platform {

// Destroying it cancels the notification; a callback that is running then is waited for, and no
// callback runs afterwards.
class ChangeSubscription {
 public:
  virtual ~ChangeSubscription() = default;
};

class ChangeNotifier {
 public:
  virtual ~ChangeNotifier() = default;
  // The callback runs on a thread of the notifier, once for every change (several changes that
  // arrive together may be told once). Empty when the notification cannot be registered.
  virtual std::unique_ptr<ChangeSubscription> NotifyIpInterfaceChange(
      std::function<void()> callback) = 0;
  // The callback runs on a thread of the notifier after each resume from sleep. Empty when
  // resumes cannot be followed.
  virtual std::unique_ptr<ChangeSubscription> NotifySystemResume(
      std::function<void()> callback) = 0;
};

}  // namespace vx::platform
