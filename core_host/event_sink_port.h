#pragma once

#include <functional>

#include "core_host/core_event.h"

namespace vx::host {

// The event channel's sink as the host sees it. The channel glue sends each event as one success
// event whose value is the map {"state": state, "message": message}. It runs under the core mutex,
// so it only hands the event to the engine and never calls back into the host.
class EventSinkPort {
 public:
  virtual ~EventSinkPort() = default;
  virtual void SendEvent(const CoreEvent& event) = 0;

  // A sink that can tell when the application has handled an event answers true, and then
  // receives every event through SendTrackedEvent: `taken` runs later on the window thread, once,
  // never inside the call. The host then keeps only a few events on their way at a time.
  virtual bool TellsWhenTaken() const { return false; }
  virtual void SendTrackedEvent(const CoreEvent& event, std::function<void()> taken) {
    SendEvent(event);
  }
};

}  // namespace vx::host
