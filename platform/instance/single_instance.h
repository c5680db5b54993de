#pragma once
// One user interface per logon session: the instance lock ("Local\Veltrix.Desktop.v1" on
// Windows), the ready mark on the main window ("Veltrix.AppLinksReady.v1"), the hand-over of a
// link to the running instance (WM_COPYDATA 1026) and bringing its window to the front.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace vx::platform {

// The longest link a later launch may hand over, in UTF-8 bytes.
inline constexpr std::size_t kMaxHandOverBytes = 32768;
inline constexpr std::chrono::milliseconds kReadyWait{5000};
inline constexpr std::chrono::milliseconds kReadyPoll{25};
inline constexpr std::chrono::milliseconds kHandOverTimeout{2000};

enum class InstanceRole {
  kPrimary,      // this process runs the user interface
  kSecondary,    // another instance holds the lock (or its window was found)
  kUnavailable,  // the lock could not be obtained at all
};

// How a later launch's wait for the running instance's ready mark ended.
enum class ReadyWait {
  kReady,     // a running instance carries it
  kTimedOut,  // the limit passed first
  kFailed,    // the wait could not go on at all
  kStopped,   // the launch was asked to stop first
};

// What the running instance receives. The calls come on a thread of the implementation (the
// window thread on Windows, a listener thread on Linux), one at a time; the receiver hands them
// to its own thread.
class InstanceReceiver {
 public:
  virtual ~InstanceReceiver() = default;
  // A link handed over by a later launch of the same executable by the same user; at most
  // kMaxHandOverBytes, never empty.
  virtual void OnLink(std::string link) = 0;
  // A later launch asked for the window. Implementations that can raise another process's window
  // themselves (Windows) never call this.
  virtual void OnBringToFront() = 0;
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Takes or joins the lock of this logon session. Called once, first; the lock is held until
  // the object goes.
  virtual InstanceRole Acquire() = 0;

  // Primary: starts receiving hand-overs for `window` (the main window's native handle; unused
  // where there is none) and sets the ready mark. False when receiving cannot start.
  virtual bool MarkReady(std::uintptr_t window, InstanceReceiver* receiver) = 0;
  // Primary: removes the ready mark and stops receiving; no receiver call runs after it returns.
  // Idempotent.
  virtual void ClearReady() = 0;

  // Secondary: waits until a running instance carries the ready mark, looking every `poll`, until
  // `limit` passes or `stopRequested` (asked before each look; may be empty) answers true.
  // FailureReason says what was last seen after kTimedOut and why after kFailed.
  virtual ReadyWait WaitForReady(std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                                 const std::function<bool()>& stopRequested) = 0;
  // Secondary, after WaitForReady: hands `link` over. False when it is longer than
  // kMaxHandOverBytes (nothing is sent), or the delivery failed or took longer than
  // kHandOverTimeout.
  virtual bool HandOver(const std::string& link) = 0;
  // Secondary, after WaitForReady: restores the running instance's window and brings it to the
  // front. False when the request could not be delivered.
  virtual bool BringToFront() = 0;

  // Why the last call that failed did (Acquire answering kUnavailable, or a false answer): what
  // was tried, on which folder or name, and the system's reason, for a person at a terminal.
  // Empty before any failure. The launch's own thread only.
  std::string FailureReason() const { return failure_; }

 protected:
  // Records why a call failed; answers false for the call to return.
  bool Fail(std::string reason) {
    failure_ = std::move(reason);
    return false;
  }

 private:
  std::string failure_;
};

}  // namespace vx::platform
