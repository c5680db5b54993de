/*
 * Follows an event from the thread that raises it to the application. EmitCoreEvent logs it and
 * records the status; with a window registered it also queues the event and posts a message. The
 * window thread later handles that message with DeliverPendingEvents, which hands the queue to
 * whatever sink listens at that time. The queue, the sink, the window and the status live in
 * host.state under coreMutex. The fakes below write replies and events into one transcript, so
 * their order can be compared.
 */
#include "core_host/event_delivery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <thread>

#include "contract/events_channel.h"
#include "core_host/session_log.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

namespace events = contract::events;
using test::HostWorld;

// What the application would see, in order of arrival.
struct Transcript {
  // Guards the entries while they are added. The tests read them without it, after any raising
  // threads have been joined.
  std::mutex mutex;
  std::vector<std::string> entries;
  void Add(std::string entry) {
    std::lock_guard lock(mutex);
    entries.push_back(std::move(entry));
  }
};

// A sink that does not tell when an event was handled. Its entries look like
// "sink:running/sing-box up", and the name in front shows which subscription received the event.
class RecordingSink final : public EventSinkPort {
 public:
  RecordingSink(Transcript& transcript, std::string name)
      : transcript_(transcript), name_(std::move(name)) {}
  void SendEvent(const CoreEvent& event) override {
    transcript_.Add(name_ + ":" + event.state + "/" + event.message);
  }

 private:
  Transcript& transcript_;
  std::string name_;
};

// An application's end that says when it has handled an event; the test plays the window thread
// that runs those answers.
class TrackingSink final : public EventSinkPort {
 public:
  explicit TrackingSink(Transcript& transcript) : transcript_(transcript) {}
  void SendEvent(const CoreEvent&) override { ADD_FAILURE() << "a tracking sink is told of each"; }
  // Makes the host use SendTrackedEvent and count an event as in flight until its callback has
  // run.
  bool TellsWhenTaken() const override { return true; }
  void SendTrackedEvent(const CoreEvent& event, std::function<void()> taken) override {
    transcript_.Add(event.state + "/" + event.message);
    // Kept and not run, so the test decides how slow the application is.
    answers_->push_back(std::move(taken));
  }

  // Shared, because the sink itself moves into the host. The test keeps its own pointer and can
  // still run an answer after the sink has been replaced.
  std::shared_ptr<std::deque<std::function<void()>>> answers_ =
      std::make_shared<std::deque<std::function<void()>>>();

 private:
  Transcript& transcript_;
};

// The window thread: handles one message (a channel call) to its end, sends its reply, and only
// then handles what was posted meanwhile.
class FakeWindowThread final : public WindowPoster {
 public:
  FakeWindowThread(CoreHost& host, Transcript& transcript) : host_(host), transcript_(transcript) {}

  // Called on whichever thread raises an event, so it just counts the message under the mutex.
  // Delivery is left to ProcessPosted on the window thread.
  bool PostDeliverEvents() override {
    std::lock_guard lock(mutex_);
    ++posted_;
    return true;
  }

  void RunCall(const std::function<void()>& handler) {
    handler();
    transcript_.Add("reply");
    ProcessPosted();
  }

  void ProcessPosted() {
    while (true) {
      {
        // The lock ends with this block, before the delivery. A delivery that posts again takes
        // the same mutex, and holding it across the call would then deadlock.
        std::lock_guard lock(mutex_);
        if (posted_ == 0) return;
        --posted_;
      }
      DeliverPendingEvents(host_);
    }
  }

  int Posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }

 private:
  CoreHost& host_;
  Transcript& transcript_;
  std::mutex mutex_;
  int posted_ = 0;
};

struct EventWorld : HostWorld {
  Transcript transcript;
  // Keeps references to the host and the transcript, so it is declared after the transcript; the
  // host belongs to the base and exists earlier still.
  FakeWindowThread window{host, transcript};

  // Takes the lock because raisers on other threads read the pointer. Until this call events are
  // logged and set the status, but are not queued.
  void RegisterWindow() {
    std::lock_guard lock(host.state.coreMutex);
    host.state.window = &window;
  }
  // Window, queue and sink go under one hold of the lock, so a raiser on another thread cannot
  // find the window gone but the queue still filled.
  void ShutDownWindow() {
    std::lock_guard lock(host.state.coreMutex);
    host.state.window = nullptr;
    host.state.pendingEvents.clear();
    host.state.eventSink.reset();
  }
  void Listen(const std::string& name) {
    OnEventsListen(host, std::make_unique<RecordingSink>(transcript, name));
  }
  std::string Status() {
    std::lock_guard lock(host.state.coreMutex);
    return host.state.status;
  }
  std::size_t Pending() {
    std::lock_guard lock(host.state.coreMutex);
    return host.state.pendingEvents.size();
  }
};

// The status and the log must not depend on a listener. The queue is used just between
// registration and shutdown, hence one pending event and one post out of three events.
TEST(EventDelivery, EveryEventIsLoggedAndRecordedAsStatusWhateverTheWindow) {
  EventWorld world;
  EXPECT_EQ(world.Status(), events::kIdle);
  OpenSessionLog(world.host, world.HeldDataFolder());

  EmitCoreEvent(world.host, events::kStarting, "pid=7");  // before registration
  EXPECT_EQ(world.Status(), events::kStarting);
  EXPECT_EQ(world.Pending(), 0u);

  world.RegisterWindow();
  EmitCoreEvent(world.host, events::kRunning, "sing-box up");
  EXPECT_EQ(world.Pending(), 1u);
  EXPECT_EQ(world.window.Posted(), 1);

  world.ShutDownWindow();
  EmitCoreEvent(world.host, events::kIdle, "");  // after shutdown
  EXPECT_EQ(world.Status(), events::kIdle);
  EXPECT_EQ(world.Pending(), 0u);
  // Still the post from before the shutdown: the last event found no window to post to.
  EXPECT_EQ(world.window.Posted(), 1);

  const auto lines = test::LogLines(LatestSessionLogPath(world.host));
  EXPECT_EQ(test::MessagesOf(lines, "[EVENT:starting]"), std::vector<std::string>{"pid=7"});
  EXPECT_EQ(test::MessagesOf(lines, "[EVENT:running]"), std::vector<std::string>{"sing-box up"});
  EXPECT_EQ(test::MessagesOf(lines, "[EVENT:idle]"), std::vector<std::string>{""});
}

TEST(EventDelivery, EventsRaisedDuringACallArriveAfterItsReply) {
  EventWorld world;
  world.RegisterWindow();
  world.Listen("sink");

  world.window.RunCall([&] {
    EmitCoreEvent(world.host, events::kStarting, "preparing protected configuration pipe");
    // The second event comes from another thread, as a core's output reader would raise it. The
    // join puts both events in the queue before the handler returns, so the transcript proves that
    // neither overtakes the reply.
    std::thread reader([&] { EmitCoreEvent(world.host, events::kRunning, "sing-box up"); });
    reader.join();
  });

  EXPECT_EQ(
      world.transcript.entries,
      (std::vector<std::string>{"reply", "sink:starting/preparing protected configuration pipe",
                                "sink:running/sing-box up"}))
      << "one pass delivers both; the second message finds the queue empty";
  EXPECT_EQ(world.Pending(), 0u);
}

TEST(EventDelivery, EventsWithoutAListeningSinkAreDropped) {
  EventWorld world;
  world.RegisterWindow();

  // Queued for the window, but no sink listens when the message is handled. The delivery empties
  // the queue all the same, so the sink that comes later finds nothing.
  EmitCoreEvent(world.host, events::kError, "lost");
  world.window.ProcessPosted();
  world.Listen("late");
  world.window.ProcessPosted();
  EXPECT_TRUE(world.transcript.entries.empty()) << "a subscription after the pass gets nothing";

  OnEventsCancel(world.host);
  // Raised while nobody listens, yet it arrives: the sink is looked up at delivery, not when the
  // event is raised.
  EmitCoreEvent(world.host, events::kStopping, "");
  world.Listen("renewed");  // installed before the delivery runs
  EmitCoreEvent(world.host, events::kIdle, "");
  world.window.ProcessPosted();
  OnEventsCancel(world.host);
  // The reverse case: the sink is gone before the delivery, so the event is lost to the
  // application while the status still records it.
  EmitCoreEvent(world.host, events::kNetworkLost, events::kStateQueryMessage);
  world.window.ProcessPosted();

  EXPECT_EQ(world.transcript.entries,
            (std::vector<std::string>{"renewed:stopping/", "renewed:idle/"}));
  EXPECT_EQ(world.Status(), events::kNetworkLost);
}

// The four threads may interleave freely, but the numbers of one thread must arrive as 0, 1, 2 and
// so on. All 400 events have to reach both the sink and the log.
TEST(EventDelivery, ConcurrentRaisersKeepTheirOwnOrderAndLoseNothing) {
  EventWorld world;
  OpenSessionLog(world.host, world.HeldDataFolder());
  world.RegisterWindow();
  world.Listen("s");
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> raisers;
  for (int t = 0; t < kThreads; ++t) {
    raisers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        EmitCoreEvent(world.host, "t" + std::to_string(t), std::to_string(i));
      }
    });
  }
  for (auto& raiser : raisers) raiser.join();
  world.window.ProcessPosted();

  ASSERT_EQ(world.transcript.entries.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& entry : world.transcript.entries) {
    // In "s:t2/17" the digit of the thread is at index 3. This works for single digits, so
    // kThreads must not exceed ten.
    const int thread = entry[3] - '0';
    EXPECT_EQ(entry, "s:t" + std::to_string(thread) + "/" + std::to_string(next[thread]++));
  }
  const auto lines = test::LogLines(LatestSessionLogPath(world.host));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(test::MessagesOf(lines, "[EVENT:t" + std::to_string(t) + "]").size(),
              static_cast<std::size_t>(kEach));
  }
}

}  // namespace
}  // namespace vx::host

namespace vx::host {
namespace {

// A core that floods the host with one line, and an application that takes its time.
TEST(EventDelivery, AFloodIsBoundedCountedAndDeliveredInOrder) {
  EventWorld world;
  // Small limits keep the numbers traceable: two events may be with the application, and three may
  // wait before repeats are folded into a count.
  world.host.options.maxEventsInFlight = 2;
  world.host.options.maxPendingEvents = 3;
  OpenSessionLog(world.host, world.HeldDataFolder());
  world.RegisterWindow();
  auto sink = std::make_unique<TrackingSink>(world.transcript);
  auto answers = sink->answers_;
  OnEventsListen(world.host, std::move(sink));
  const auto answerAll = [&] {
    while (!answers->empty()) {
      // Taken off the list before it runs, because an answer makes room for further events and
      // their callbacks land in this same list.
      auto answer = std::move(answers->front());
      answers->pop_front();
      answer();
    }
  };

  // The first three stay queued and the other 997 are counted, which later becomes one extra
  // event, "fatal [997 repeats dropped]".
  for (int i = 0; i < 1000; ++i) EmitCoreEvent(world.host, events::kError, "fatal");
  EmitCoreEvent(world.host, events::kStopping, "");  // a change of state is never folded
  for (int i = 0; i < 5; ++i) {
    // The queue is past its limit, so each text keeps its first event after the change and counts
    // the other four. The queue then holds three, the change and these two: 6.
    EmitCoreEvent(world.host, events::kError, "fatal");
    EmitCoreEvent(world.host, events::kError, "adapter");  // the other fatal text
  }
  EXPECT_EQ(world.window.Posted(), 1) << "one message delivers everything queued before it";
  EXPECT_EQ(world.Pending(), 6u) << "the limit, then one of each text after the change";

  world.window.ProcessPosted();
  EXPECT_EQ(world.transcript.entries, (std::vector<std::string>{"error/fatal", "error/fatal"}))
      << "no more than the bound is on its way to the application";
  // Nothing handles posted messages from here on, so it is the answers that let the remaining
  // events out, never more than two at a time.
  answerAll();
  answerAll();
  answerAll();
  EXPECT_EQ(world.Pending(), 0u);
  EXPECT_TRUE(answers->empty());

  EXPECT_EQ(world.transcript.entries,
            (std::vector<std::string>{"error/fatal", "error/fatal", "error/fatal",
                                      "error/fatal [997 repeats dropped]", "stopping/",
                                      "error/fatal", "error/fatal [4 repeats dropped]",
                                      "error/adapter", "error/adapter [4 repeats dropped]"}))
      << "every event is delivered or counted, in the order raised";
  EXPECT_EQ(world.Status(), events::kError);
  const auto lines = test::LogLines(LatestSessionLogPath(world.host));
  const auto logged = test::MessagesOf(lines, "[EVENT:error]");
  // The count is logged as an event of its own, and just once, so the log accounts for the repeats
  // as well.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "fatal [997 repeats dropped]"), 1);
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "adapter [4 repeats dropped]"), 1);

  // The answers of a sink that was replaced count for nothing.
  EmitCoreEvent(world.host, events::kRunning, "a");
  world.window.ProcessPosted();
  // Held back until the sink has been replaced. Running it then must not touch the count that now
  // belongs to the new sink, which has nothing in flight.
  auto stale = std::move(answers->front());
  answers->pop_front();
  OnEventsListen(world.host, std::make_unique<TrackingSink>(world.transcript));
  stale();
  EXPECT_EQ(world.host.state.eventsInFlight, 0u);
}

}  // namespace
}  // namespace vx::host
