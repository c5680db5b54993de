#pragma once

#include "core_host/core_event.h"

namespace vx::host {

// The event channel's sink as the host sees it. The channel glue sends each event as one success
// event whose value is the map {"state": state, "message": message}. It runs under the core mutex,
// so it only hands the event to the engine and never calls back into the host.
class EventSinkPort {
 public:
  virtual ~EventSinkPort() = default;
  virtual void SendEvent(const CoreEvent& event) = 0;
};

}  // namespace vx::host
