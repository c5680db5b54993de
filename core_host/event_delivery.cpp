#include "core_host/event_delivery.h"

#include <utility>
#include <vector>

#include "core_host/session_log.h"

namespace vx::host {
namespace {

struct LogNote {
  std::string tag;
  std::string message;
};

std::string EventTag(std::string_view state) {
  std::string tag = "[EVENT:";
  tag += state;
  tag += ']';
  return tag;
}

void OnEventTaken(CoreHost& host, std::uint64_t sinkGeneration);

// Under coreMutex. Sends what the in-flight bound allows, oldest first; the count of repeats
// folded into an event follows it at once. The counts are returned for the session log, which
// must not be written under coreMutex.
std::vector<LogNote> DeliverLocked(CoreHost& host) {
  CoreHostState& s = host.state;
  std::vector<LogNote> notes;
  if (!s.eventSink) {
    s.pendingEvents.clear();
    return notes;
  }
  const bool tracked = s.eventSink->TellsWhenTaken();
  const std::uint64_t generation = s.sinkGeneration;
  const auto send = [&](const CoreEvent& event) {
    if (!tracked) {
      s.eventSink->SendEvent(event);
      return;
    }
    ++s.eventsInFlight;
    s.eventSink->SendTrackedEvent(event, [&host, generation] { OnEventTaken(host, generation); });
  };
  std::size_t sent = 0;
  while (sent < s.pendingEvents.size() &&
         (!tracked || s.eventsInFlight < host.options.maxEventsInFlight)) {
    const CoreEvent& event = s.pendingEvents[sent++];
    send(CoreEvent{event.state, event.message});
    if (event.repeatsDropped == 0) continue;
    CoreEvent count{event.state, event.message + " [" + std::to_string(event.repeatsDropped) +
                                     " repeats dropped]"};
    send(count);
    notes.push_back({EventTag(count.state), std::move(count.message)});
  }
  s.pendingEvents.erase(s.pendingEvents.begin(),
                        s.pendingEvents.begin() + static_cast<std::ptrdiff_t>(sent));
  return notes;
}

void WriteNotes(CoreHost& host, const std::vector<LogNote>& notes) {
  for (const LogNote& note : notes) LogLine(host, note.tag, note.message);
}

// Window thread, as a task of its own.
void OnEventTaken(CoreHost& host, std::uint64_t sinkGeneration) {
  std::vector<LogNote> notes;
  {
    std::lock_guard lock(host.state.coreMutex);
    if (sinkGeneration != host.state.sinkGeneration) return;  // an earlier sink's event
    if (host.state.eventsInFlight > 0) --host.state.eventsInFlight;
    notes = DeliverLocked(host);
  }
  WriteNotes(host, notes);
}

}  // namespace

void EmitCoreEvent(CoreHost& host, std::string_view state, std::string_view message) {
  // Before coreMutex: the two locks are never held together.
  LogLine(host, EventTag(state), message);

  CoreHostState& s = host.state;
  std::lock_guard lock(s.coreMutex);
  s.status = std::string(state);
  if (!s.window) return;
  if (s.pendingEvents.size() >= host.options.maxPendingEvents) {
    // Only across events of the same state, so that the application still sees every change
    // of state in its order (a core's fatal lines come in two texts, both "error").
    for (auto it = s.pendingEvents.rbegin(); it != s.pendingEvents.rend() && it->state == state;
         ++it) {
      if (it->message == message) {
        ++it->repeatsDropped;
        return;
      }
    }
  }
  s.pendingEvents.push_back(CoreEvent{std::string(state), std::string(message)});
  // One message delivers everything queued before it runs, so one at a time is enough; one that
  // could not be posted is tried again with the next event.
  if (!s.deliveryPosted) s.deliveryPosted = s.window->PostDeliverEvents();
}

void DeliverPendingEvents(CoreHost& host) {
  std::vector<LogNote> notes;
  {
    std::lock_guard lock(host.state.coreMutex);
    host.state.deliveryPosted = false;
    notes = DeliverLocked(host);
  }
  WriteNotes(host, notes);
}

void OnEventsListen(CoreHost& host, std::unique_ptr<EventSinkPort> sink) {
  std::lock_guard lock(host.state.coreMutex);
  host.state.eventSink = std::move(sink);
  ++host.state.sinkGeneration;
  host.state.eventsInFlight = 0;
}

void OnEventsCancel(CoreHost& host) {
  std::lock_guard lock(host.state.coreMutex);
  host.state.eventSink.reset();
  ++host.state.sinkGeneration;
  host.state.eventsInFlight = 0;
}

}  // namespace vx::host
