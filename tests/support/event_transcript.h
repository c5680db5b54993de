#pragma once
// The events a host raised, as the application would receive them: a window that delivers on
// the test's thread when the test asks, and a sink that writes "state/message" entries.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core_host/core_host.h"
#include "core_host/event_delivery.h"

namespace vx::test {

class EventTranscript final : public host::WindowPoster {
 public:
  explicit EventTranscript(host::CoreHost& host) : host_(host) {
    {
      std::lock_guard lock(host.state.coreMutex);
      host.state.window = this;
    }
    host::OnEventsListen(host, std::make_unique<Sink>(*this));
  }
  ~EventTranscript() override {
    std::lock_guard lock(host_.state.coreMutex);
    host_.state.window = nullptr;
    host_.state.eventSink.reset();
  }

  bool PostDeliverEvents() override {
    std::lock_guard lock(mutex_);
    ++posted_;
    posted.notify_all();
    return true;
  }

  // Everything delivered so far, after delivering what is queued.
  std::vector<std::string> Events() {
    host::DeliverPendingEvents(host_);
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits (bounded) until `count` events have arrived in all.
  bool WaitForEvents(std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      int seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = posted_;
      }
      host::DeliverPendingEvents(host_);
      std::unique_lock lock(mutex_);
      if (events_.size() >= count) return true;
      if (!posted.wait_until(lock, deadline, [&] { return posted_ != seen; })) return false;
    }
  }

 private:
  class Sink final : public host::EventSinkPort {
   public:
    explicit Sink(EventTranscript& owner) : owner_(owner) {}
    void SendEvent(const host::CoreEvent& event) override {
      std::lock_guard lock(owner_.mutex_);
      owner_.events_.push_back(event.state + "/" + event.message);
    }

   private:
    EventTranscript& owner_;
  };

  host::CoreHost& host_;
  std::mutex mutex_;
  std::condition_variable posted;  // a post arrived
  int posted_ = 0;
  std::vector<std::string> events_;
};

}  // namespace vx::test
