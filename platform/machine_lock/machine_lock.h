#pragma once
// A lock that every process of the machine sees, whatever its logon session: at most one holder
// at a time, and let go when its holder releases it or goes, also when its process ends without
// a word. Taking it never waits. The caller serialises its calls on one object.

#include <string>
#include <utility>

namespace vx::platform {

// A session holds the lock for as long as its session lasts; a moment holds it for one short
// step (a removal) and lets go at once.
enum class LockHold { kSession, kMoment };

enum class LockTake {
  kTaken,          // this object holds it, also when it already did (with the hold it had)
  kHeldElsewhere,  // another holder, in this process or another, has it for its session
  kBusy,           // another holder has it for a moment, or is taking it: ask again shortly
  kFailed,         // the lock could not be reached; FailureReason says why
};

class MachineLock {
 public:
  virtual ~MachineLock() = default;
  virtual LockTake TryTake(LockHold hold) = 0;
  // Idempotent.
  virtual void Release() = 0;

  // Why the last TryTake answered kFailed: the step, the lock's name and the system's reason.
  std::string FailureReason() const { return failure_; }

 protected:
  LockTake Fail(std::string reason) {
    failure_ = std::move(reason);
    return LockTake::kFailed;
  }

 private:
  std::string failure_;
};

}  // namespace vx::platform
