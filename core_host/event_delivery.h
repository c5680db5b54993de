#pragma once
// The one way core events reach the application: raised from any thread, queued while a window
// is registered, and delivered on the window thread after the message being handled there.

#include <memory>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

// Any thread. Always logged and recorded as the status; queued only while a window is set.
void EmitCoreEvent(CoreHost& host, std::string_view state, std::string_view message);
// Window thread: sends every queued event to the sink, oldest first, and empties the queue
// (with no sink they are dropped).
void DeliverPendingEvents(CoreHost& host);
// Window thread: the application's subscription to the event channel, and its cancel.
void OnEventsListen(CoreHost& host, std::unique_ptr<EventSinkPort> sink);
void OnEventsCancel(CoreHost& host);

}  // namespace vx::host
