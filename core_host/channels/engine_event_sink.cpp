/*
 * Turns a core event into the channel's value and passes it to the engine's sink; both send
 * methods build the same map, so the receiver sees no difference between them.
 */
#include "core_host/channels/engine_event_sink.h"

#include <string>

#include "contract/events_channel.h"

namespace vx::host {

namespace {

engine::Value EventValue(const CoreEvent& event) {
  using contract::events::kMessageKey;
  using contract::events::kStateKey;
  return engine::ValueMap{{engine::Value(std::string(kStateKey)), engine::Value(event.state)},
                          {engine::Value(std::string(kMessageKey)), engine::Value(event.message)}};
}

}  // namespace

void EngineEventSink::SendEvent(const CoreEvent& event) { sink_->success(EventValue(event)); }

void EngineEventSink::SendTrackedEvent(const CoreEvent& event, std::function<void()> taken) {
  // The callback goes along with the event and is not called here.
  sink_->success(EventValue(event), std::move(taken));
}

}  // namespace vx::host
