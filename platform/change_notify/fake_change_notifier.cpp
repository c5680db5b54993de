/*
 * Lets a test fire interface changes and resumes by hand. Each of the two kinds has one Slot,
 * shared by the notifier and the subscriptions made for it: registering stores the callback there,
 * firing runs it on the caller's thread, and destroying the subscription clears it. The Slot's
 * mutex orders these three steps, while mutex_ guards only the failure switch.
 */
#include "platform/change_notify/fake_change_notifier.h"

namespace vx::platform {

// One registration. Firing holds its lock, so cancelling waits for a callback that runs.
struct FakeChangeNotifier::Slot {
  std::mutex mutex;
  std::function<void()> callback;

  // The mutex is not recursive, so a callback must not fire the same slot again or destroy its own
  // subscription.
  bool Fire() {
    std::lock_guard lock(mutex);
    if (!callback) return false;
    callback();
    return true;
  }
};

namespace {

class FakeSubscription final : public ChangeSubscription {
 public:
  explicit FakeSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~FakeSubscription() override { cancel_(); }

 private:
  std::function<void()> cancel_;
};

}  // namespace

FakeChangeNotifier::FakeChangeNotifier()
    : interfaceChange_(std::make_shared<Slot>()), resume_(std::make_shared<Slot>()) {}

// Affects later registrations only; a callback that is already registered stays and can still be
// fired.
void FakeChangeNotifier::FailInterfaceRegistration(bool fail) {
  std::lock_guard lock(mutex_);
  failInterface_ = fail;
}

bool FakeChangeNotifier::FireInterfaceChange() { return interfaceChange_->Fire(); }

bool FakeChangeNotifier::FireResume() { return resume_->Fire(); }

bool FakeChangeNotifier::InterfaceChangeRegistered() const {
  std::lock_guard lock(interfaceChange_->mutex);
  return static_cast<bool>(interfaceChange_->callback);
}

std::unique_ptr<ChangeSubscription> FakeChangeNotifier::Register(std::shared_ptr<Slot> slot,
                                                                 std::function<void()> callback) {
  {
    std::lock_guard lock(slot->mutex);
    // A slot holds one callback, so a second registration replaces the first.
    slot->callback = std::move(callback);
  }
  // The closure shares ownership of the slot, so a subscription may outlive the notifier that made
  // it.
  return std::make_unique<FakeSubscription>([slot] {
    std::lock_guard lock(slot->mutex);
    slot->callback = nullptr;
  });
}

std::unique_ptr<ChangeSubscription> FakeChangeNotifier::NotifyIpInterfaceChange(
    std::function<void()> callback) {
  {
    std::lock_guard lock(mutex_);
    if (failInterface_) return nullptr;
  }
  return Register(interfaceChange_, std::move(callback));
}

std::unique_ptr<ChangeSubscription> FakeChangeNotifier::NotifySystemResume(
    std::function<void()> callback) {
  return Register(resume_, std::move(callback));
}

}  // namespace vx::platform
