#pragma once
// The application's side of a host's channels, over the real messenger and codec: the host's
// handlers run on its window thread (a thread runner), the application's side on a runner that
// the caller drives. Everything the application receives is kept in order of arrival: a call's
// reply as "reply:<method>" and each event as "event:<state>/<message>". Every wait for the
// application's side is bounded; a task on the window thread is waited for until it has run.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "core_host/channels/core_channels.h"
#include "core_host/channels/runner_window.h"
#include "core_host/channels/window_thread_task.h"
#include "engine/event_channel.h"
#include "engine/manual_task_runner.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/thread_task_runner.h"

namespace vx::test {

class ChannelWorld {
 public:
  static constexpr std::chrono::milliseconds kBound{30000};

  // Registers the channels on the window thread, then subscribes to the events.
  explicit ChannelWorld(host::CoreHost& host) : host_(host) {
    OnWindowThread(
        [this] { host::RegisterCoreChannels(host_, messenger_.platformSide(), window_); });
    bool listening = false;
    engine::EventChannel(messenger_.appSide(), std::string(contract::events::kChannel))
        .listen({},
                {[this](const engine::Value& event) {
                   transcript_.push_back(EventEntry(event));
                   if (eventCost_.count() > 0) std::this_thread::sleep_for(eventCost_);
                 },
                 [this](const engine::MethodError& error) {
                   transcript_.push_back("event:error envelope " + error.code);
                 },
                 [this] { transcript_.push_back("event:end of stream"); }},
                [&](engine::MethodOutcome) { listening = true; });
    ui_->runUntil([&] { return listening; }, kBound);
  }

  ~ChannelWorld() {
    OnWindowThread([this] { host::ShutdownCoreHost(host_); });
    messenger_.shutdown();
    windowThread_->stop();
  }

  engine::MethodOutcome Call(std::string_view method, const engine::Value& argument = {},
                             std::string_view channel = contract::core::kChannel) {
    std::optional<engine::MethodOutcome> outcome;
    engine::MethodChannel(messenger_.appSide(), std::string(channel))
        .invokeMethod(std::string(method), argument, [&](engine::MethodOutcome reply) {
          transcript_.push_back("reply:" + std::string(method));
          outcome = std::move(reply);
        });
    ui_->runUntil([&] { return outcome.has_value(); }, kBound);
    return outcome.value_or(engine::MethodOutcome::missingHandler());
  }

  // Waits until the entry has arrived (again, when it arrived before `after` entries).
  bool WaitFor(const std::string& entry, std::size_t after = 0,
               std::chrono::milliseconds limit = kBound) {
    return ui_->runUntil(
        [&] {
          for (std::size_t i = after; i < transcript_.size(); ++i) {
            if (transcript_[i] == entry) return true;
          }
          return false;
        },
        limit);
  }

  // What arrived so far, after handling what is already on its way.
  const std::vector<std::string>& Transcript() {
    // A delivery's send passes through the window thread's queue once more.
    OnWindowThread([] {});
    OnWindowThread([] {});
    ui_->runUntilIdle();
    return transcript_;
  }
  // What arrived so far, without handling anything more.
  const std::vector<std::string>& ArrivedSoFar() const { return transcript_; }
  std::vector<std::string> TranscriptSince(std::size_t from) {
    const auto& all = Transcript();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }

  // An application that spends this long on every event it receives.
  void SetEventCost(std::chrono::microseconds cost) { eventCost_ = cost; }

  // Passes on what `work` threw, and the refusal of a window thread that has stopped.
  void OnWindowThread(std::function<void()> work) {
    host::RunOnWindowThread(*windowThread_, std::move(work));
  }

 private:
  static std::string EventEntry(const engine::Value& event) {
    const engine::Value* state = event.find(contract::events::kStateKey);
    const engine::Value* message = event.find(contract::events::kMessageKey);
    if (!event.isMap() || event.getIf<engine::ValueMap>()->size() != 2 || !state ||
        !state->isString() || !message || !message->isString()) {
      return "event:malformed " + event.toDebugString();
    }
    return "event:" + state->as<std::string>() + "/" + message->as<std::string>();
  }

  host::CoreHost& host_;
  std::shared_ptr<engine::ManualTaskRunner> ui_ = std::make_shared<engine::ManualTaskRunner>();
  std::shared_ptr<engine::ThreadTaskRunner> windowThread_ =
      std::make_shared<engine::ThreadTaskRunner>("vx-window");
  engine::Messenger messenger_{ui_, windowThread_};
  host::RunnerWindow window_{host_, windowThread_};
  std::vector<std::string> transcript_;  // the application's runner only
  std::chrono::microseconds eventCost_{0};  // the application's runner only
};

}  // namespace vx::test
