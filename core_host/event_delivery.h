#pragma once
// The one way core events reach the application: raised from any thread, queued while a window
// is registered, and delivered on the window thread after the message being handled there.
//
// What is pending for the application is bounded (HostOptions), so that a core flooding the host
// with one line cannot grow its memory or hold a reply behind a backlog: with a sink that tells
// when the application has handled an event, only a few are on their way at a time; past the
// queue limit an event equal to one already queued is folded into it and counted, and the count
// is logged and follows that event as "<message> [N repeats dropped]".

#include <memory>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

// Any thread. Always logged and recorded as the status; queued only while a window is set.
void EmitCoreEvent(CoreHost& host, std::string_view state, std::string_view message);
// Window thread: sends the queued events to the sink, oldest first, as far as the bound allows
// (the rest go as the application takes the earlier ones); with no sink they are dropped.
void DeliverPendingEvents(CoreHost& host);
// Window thread: the application's subscription to the event channel, and its cancel.
void OnEventsListen(CoreHost& host, std::unique_ptr<EventSinkPort> sink);
void OnEventsCancel(CoreHost& host);

}  // namespace vx::host
