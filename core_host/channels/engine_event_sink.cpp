#include "core_host/channels/engine_event_sink.h"

#include <string>

#include "contract/events_channel.h"

namespace vx::host {

void EngineEventSink::SendEvent(const CoreEvent& event) {
  using contract::events::kMessageKey;
  using contract::events::kStateKey;
  sink_->success(
      engine::ValueMap{{engine::Value(std::string(kStateKey)), engine::Value(event.state)},
                       {engine::Value(std::string(kMessageKey)), engine::Value(event.message)}});
}

}  // namespace vx::host
