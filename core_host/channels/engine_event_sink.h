#pragma once

#include <memory>

#include "core_host/event_sink_port.h"
#include "engine/event_sink.h"

namespace vx::host {

// The event channel's sink: each event goes out as one success event, the map
// {"state": state, "message": message}.
class EngineEventSink final : public EventSinkPort {
 public:
  explicit EngineEventSink(std::shared_ptr<engine::EventSink> sink) : sink_(std::move(sink)) {}
  void SendEvent(const CoreEvent& event) override;
  // The application's end answers each event once its handler has run.
  bool TellsWhenTaken() const override { return true; }
  void SendTrackedEvent(const CoreEvent& event, std::function<void()> taken) override;

 private:
  std::shared_ptr<engine::EventSink> sink_;
};

}  // namespace vx::host
