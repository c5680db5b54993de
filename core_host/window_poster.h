#pragma once

#include <cstdint>

namespace vx::host {

// WM_APP + 0x29, both parameters 0. It carries nothing: it only makes the window thread run
// DeliverPendingEvents, after the message it is handling now (and so after that call's reply).
inline constexpr std::uint32_t kDeliverEventsMessage = 0x8029;

// The main window as the event queue needs it. Posting may fail while the window goes away; the
// host does not check the result.
class WindowPoster {
 public:
  virtual ~WindowPoster() = default;
  virtual bool PostDeliverEvents() = 0;
};

}  // namespace vx::host
