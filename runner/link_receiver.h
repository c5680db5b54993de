#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/event_channel.h"
#include "platform/instance/single_instance.h"

namespace vx::runner {

// The running instance's end of the hand-over: links go to the application over the links
// channel (kept until it listens), raise requests to `bringToFront`. Any thread.
class LinkReceiver final : public platform::InstanceReceiver {
 public:
  explicit LinkReceiver(std::function<void()> bringToFront) : bringToFront_(std::move(bringToFront)) {}

  // Registers the channel's stream handler; call where the host's channels are registered.
  void Register(engine::BinaryMessenger& messenger);

  void OnLink(std::string link) override;
  void OnBringToFront() override;

 private:
  std::function<void()> bringToFront_;
  std::unique_ptr<engine::EventChannel> channel_;
  std::mutex mutex_;
  std::shared_ptr<engine::EventSink> sink_;
  std::vector<std::string> pending_;
};

}  // namespace vx::runner
