/*
 * Plays the single-instance exchange in memory: fakes given the same session share one lock flag,
 * ready mark and receiver, and each method here takes the session's mutex. One fake acquires and
 * marks itself ready; another then waits, hands over links or raises it, and the session records
 * what arrived.
 */
#include "platform/instance/fake_single_instance.h"

namespace vx::platform {

// ClearReady runs before the lock because it takes the same non-recursive mutex; an instance that
// never became primary changes nothing.
FakeSingleInstance::~FakeSingleInstance() {
  ClearReady();
  std::lock_guard lock(session_->mutex);
  if (primary_) session_->locked = false;
}

InstanceRole FakeSingleInstance::Acquire() {
  std::lock_guard lock(session_->mutex);
  if (session_->lockUnavailable) {
    Fail("the fake session's lock is unavailable");
    return InstanceRole::kUnavailable;
  }
  if (session_->locked) return InstanceRole::kSecondary;
  session_->locked = primary_ = true;
  return InstanceRole::kPrimary;
}

bool FakeSingleInstance::MarkReady(std::uintptr_t, InstanceReceiver* receiver) {
  std::lock_guard lock(session_->mutex);
  session_->receiver = receiver;
  session_->ready = true;
  return true;
}

void FakeSingleInstance::ClearReady() {
  std::lock_guard lock(session_->mutex);
  if (!primary_) return;
  session_->ready = false;
  session_->receiver = nullptr;
}

ReadyWait FakeSingleInstance::WaitForReady(std::chrono::milliseconds, std::chrono::milliseconds,
                                           const std::function<bool()>& stopRequested) {
  // The stop request is asked once, without the lock, and wins over a ready session; both
  // durations are ignored.
  if (stopRequested && stopRequested()) return ReadyWait::kStopped;
  std::lock_guard lock(session_->mutex);
  if (session_->ready) return ReadyWait::kReady;
  Fail(session_->unready == ReadyWait::kFailed ? "the fake session cannot be reached"
                                               : "no fake instance is ready");
  return session_->unready;
}

bool FakeSingleInstance::HandOver(const std::string& link) {
  if (link.size() > kMaxHandOverBytes) return Fail("the link is too long");
  std::lock_guard lock(session_->mutex);
  if (!session_->ready) return Fail("no fake instance is ready");
  if (session_->refusesLinks) return Fail("the fake instance refuses links");
  session_->handedOver.push_back(link);
  // The receiver runs with the session mutex held, so it must not call back into a fake of this
  // session.
  if (session_->receiver) session_->receiver->OnLink(link);
  return true;
}

bool FakeSingleInstance::BringToFront() {
  std::lock_guard lock(session_->mutex);
  if (!session_->ready) return Fail("no fake instance is ready");
  ++session_->raised;
  if (session_->receiver) session_->receiver->OnBringToFront();
  return true;
}

}  // namespace vx::platform
