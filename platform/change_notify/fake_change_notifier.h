#pragma once
// Test double: changes happen when the test says so. Fire* runs the registered callback on the
// calling thread (standing in for the system's notification thread), unless it was cancelled.

#include <mutex>

#include "platform/change_notify/change_notifier.h"

namespace vx::platform {

class FakeChangeNotifier final : public ChangeNotifier {
 public:
  FakeChangeNotifier();

  void FailInterfaceRegistration(bool fail);
  // False when nothing is registered for it (never registered, or cancelled).
  bool FireInterfaceChange();
  bool FireResume();
  bool InterfaceChangeRegistered() const;

  std::unique_ptr<ChangeSubscription> NotifyIpInterfaceChange(
      std::function<void()> callback) override;
  std::unique_ptr<ChangeSubscription> NotifySystemResume(std::function<void()> callback) override;

 private:
  struct Slot;
  static std::unique_ptr<ChangeSubscription> Register(std::shared_ptr<Slot> slot,
                                                      std::function<void()> callback);

  std::shared_ptr<Slot> interfaceChange_;
  std::shared_ptr<Slot> resume_;
  mutable std::mutex mutex_;
  bool failInterface_ = false;
};

}  // namespace vx::platform
