#include "core_host/event_delivery.h"

#include "core_host/session_log.h"

namespace vx::host {

void EmitCoreEvent(CoreHost& host, std::string_view state, std::string_view message) {
  std::string tag = "[EVENT:";
  tag += state;
  tag += ']';
  // Before coreMutex: the two locks are never held together.
  LogLine(host, tag, message);

  std::lock_guard lock(host.state.coreMutex);
  host.state.status = std::string(state);
  if (host.state.window) {
    host.state.pendingEvents.push_back(CoreEvent{std::string(state), std::string(message)});
    host.state.window->PostDeliverEvents();
  }
}

void DeliverPendingEvents(CoreHost& host) {
  std::lock_guard lock(host.state.coreMutex);
  if (host.state.eventSink) {
    for (const CoreEvent& event : host.state.pendingEvents) host.state.eventSink->SendEvent(event);
  }
  host.state.pendingEvents.clear();
}

void OnEventsListen(CoreHost& host, std::unique_ptr<EventSinkPort> sink) {
  std::lock_guard lock(host.state.coreMutex);
  host.state.eventSink = std::move(sink);
}

void OnEventsCancel(CoreHost& host) {
  std::lock_guard lock(host.state.coreMutex);
  host.state.eventSink.reset();
}

}  // namespace vx::host
