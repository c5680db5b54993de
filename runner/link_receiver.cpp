/*
 * Passes links to the application's event sink, or queues them in pending_ while there is no open
 * one. OnLink and the two stream callbacks share sink_ and pending_ under mutex_, so arrival order
 * survives the switch from queue to sink.
 */
#include "runner/link_receiver.h"

#include "contract/app_links_channel.h"

namespace vx::runner {

void LinkReceiver::Register(engine::BinaryMessenger& messenger) {
  channel_ = std::make_unique<engine::EventChannel>(messenger, std::string(contract::app_links::kChannel));
  engine::EventChannel::StreamHandler handler;
  handler.onListen = [this](const engine::Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
    // Under the lock, so a link handed over meanwhile cannot overtake the kept ones.
    std::lock_guard lock(mutex_);
    sink_ = sink;
    for (const std::string& link : pending_) sink->success(engine::Value(link));
    pending_.clear();
    return std::nullopt;
  };
  handler.onCancel = [this](const engine::Value&) -> std::optional<engine::MethodError> {
    std::lock_guard lock(mutex_);
    // Links that come after this are queued again until the next listen.
    sink_.reset();
    return std::nullopt;
  };
  channel_->setStreamHandler(std::move(handler));
}

void LinkReceiver::OnLink(std::string link) {
  std::lock_guard lock(mutex_);
  // A sink can still be held and yet be closed; the link is then kept for the next listener.
  if (!sink_ || sink_->closed()) {
    pending_.push_back(std::move(link));
    return;
  }
  sink_->success(engine::Value(std::move(link)));
}

// Takes no lock: bringToFront_ is set in the constructor alone.
void LinkReceiver::OnBringToFront() {
  if (bringToFront_) bringToFront_();
}

}  // namespace vx::runner
