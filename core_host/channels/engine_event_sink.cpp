#include "core_host/channels/engine_event_sink.h"

namespace vx::host {

void EngineEventSink::SendEvent(const CoreEvent& event) {
  sink_->success(engine::ValueMap{{engine::Value("state"), engine::Value(event.state)},
                                  {engine::Value("message"), engine::Value(event.message)}});
}

}  // namespace vx::host
