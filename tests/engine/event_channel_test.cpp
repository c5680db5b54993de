/*
 * Drives a stream of events from a host-side producer to an app-side listener, first on runners
 * the test steps by hand, later on two real threads. The fixture's stream handler keeps the sink
 * it gets from a listen, a test raises events on that sink, and the listener turns what arrives
 * into text lines to compare. With the manual runners nothing arrives until they are run, so a
 * check listens, runs them, uses the sink and runs them again. The last two tests build their own
 * messenger, one to destroy it early and one to use real threads.
 */
#include "engine/event_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/method_channel.h"
#include "engine/thread_task_runner.h"
#include "manual_channels.h"

namespace vx::engine {
namespace {

using namespace std::chrono_literals;
using Kind = MethodOutcome::Kind;

constexpr const char* kEvents = "veltrix.vpn/events";

// What the listening end saw, as text, in order of arrival.
struct ListenerLog {
    // An error becomes one line with code, message and details, so error("code", "text", Value(2))
    // is logged as "error code text 2".
    std::vector<std::string> entries;
    // Stays empty until the listen is answered, which keeps "no answer yet" apart from a refusal.
    std::optional<MethodOutcome> listenReply;

    // The callbacks hold a pointer to this log, so it must stay in place for as long as events can
    // still arrive.
    EventChannel::Listener listener() {
        return {[this](const Value& event) { entries.push_back("event " + event.toDebugString()); },
                [this](const MethodError& e) {
                    entries.push_back("error " + e.code + " " + e.message + " " + e.details.toDebugString());
                },
                [this] { entries.push_back("done"); }};
    }
    std::function<void(MethodOutcome)> onListenReply() {
        return [this](MethodOutcome outcome) { listenReply = std::move(outcome); };
    }
};

class EventChannelTest : public ::testing::Test {
protected:
    // The handler stores the sink before it returns listenError, so even a refused listen leaves a
    // sink for the test to try. An empty listenError accepts the listen.
    void SetUp() override {
        producer.setStreamHandler({[this](const Value& args, std::shared_ptr<EventSink> s) -> std::optional<MethodError> {
                                       listenArgs.push_back(args);
                                       sink = std::move(s);
                                       return listenError;
                                   },
                                   [this](const Value& args) -> std::optional<MethodError> {
                                       cancelArgs.push_back(args);
                                       return std::nullopt;
                                   }});
    }

    // Runs both runners to the end, so on return the host has handled the listen and its answer is
    // in the log. Repeated calls write to the same log.
    void listen(const Value& args = {}) {
        consumer.listen(args, log.listener(), log.onListenReply());
        channels.runAll();
    }

    // Must come before producer and consumer: they are built from its two ends, and members are
    // destroyed in reverse order.
    test::ManualChannels channels;
    EventChannel producer{channels.host(), kEvents};
    EventChannel consumer{channels.app(), kEvents};
    ListenerLog log;
    // Holds the sink of the latest listen only. A test that needs an earlier one has to copy it
    // before listening again.
    std::shared_ptr<EventSink> sink;
    std::optional<MethodError> listenError;
    std::vector<Value> listenArgs;
    std::vector<Value> cancelArgs;
};

TEST_F(EventChannelTest, DeliversEventsErrorsAndTheEndOfTheStream) {
    listen(Value("args"));
    ASSERT_TRUE(log.listenReply);
    EXPECT_EQ(log.listenReply->kind, Kind::Success);
    EXPECT_EQ(listenArgs, std::vector<Value>{Value("args")});
    ASSERT_TRUE(sink);

    // The map is written with state first, but the expected text has message first: the debug text
    // does not follow the order of writing.
    sink->success(Value(ValueMap{{Value("state"), Value("running")}, {Value("message"), Value("sing-box up")}}));
    sink->error("code", "text", Value(2));
    // A null value is an ordinary event and does not end the stream.
    sink->success(Value());
    sink->endOfStream();
    // Nothing raised after the end may show up, not even a second end: six calls on the sink leave
    // four entries.
    sink->success(Value("after the end"));
    sink->endOfStream();
    channels.runAll();

    EXPECT_EQ(log.entries, (std::vector<std::string>{
                               "event {\"message\": \"sing-box up\", \"state\": \"running\"}",
                               "error code text 2",
                               "event null",
                               "done",
                           }));
    EXPECT_TRUE(sink->closed());
}

TEST_F(EventChannelTest, RefusedListenClosesTheSink) {
    listenError = MethodError{"busy", "not now", {}};
    listen();
    ASSERT_TRUE(log.listenReply);
    EXPECT_EQ(log.listenReply->kind, Kind::Error);
    EXPECT_EQ(log.listenReply->error.code, "busy");
    // The host still holds the sink of the listen it refused, and an event raised on it must not
    // reach the listener.
    sink->success(Value(1));
    channels.runAll();
    EXPECT_TRUE(log.entries.empty());
}

TEST_F(EventChannelTest, CancelAndRelistenEndTheOldStream) {
    listen();
    // The next listen overwrites the fixture's sink, so the old one is kept here.
    auto first = sink;
    consumer.cancel(Value("bye"));
    channels.runAll();
    EXPECT_EQ(cancelArgs, std::vector<Value>{Value("bye")});
    first->success(Value(1));
    channels.runAll();
    EXPECT_TRUE(log.entries.empty());

    listen();
    auto second = sink;
    listen();  // a second listener replaces the first
    // One cancel came from the explicit call above and one from the replacement. The listen in
    // between added none, because no stream was active then.
    EXPECT_EQ(cancelArgs.size(), 2u);
    EXPECT_TRUE(second->closed());
    // Old and new listener share one log, so the text of the event shows which sink was let
    // through.
    second->success(Value("stale"));
    sink->success(Value("fresh"));
    channels.runAll();
    EXPECT_EQ(log.entries, std::vector<std::string>{"event \"fresh\""});
}

TEST_F(EventChannelTest, ListenWithoutAProducerIsAMissingHandler) {
    // An empty handler unregisters the producer, so the listen is answered as missing and not as
    // an error.
    producer.setStreamHandler({});
    listen();
    ASSERT_TRUE(log.listenReply);
    EXPECT_EQ(log.listenReply->kind, Kind::MissingHandler);
}

TEST_F(EventChannelTest, GarbledEventReachesTheListenerAsAnError) {
    listen();
    // Sent as raw bytes past the producer, since a sink would only send well-formed events.
    channels.host().send(kEvents, Bytes{0, 7, 9});
    channels.runAll();
    ASSERT_EQ(log.entries.size(), 1u);
    // rfind with start 0 matches only at the beginning, so the wording after the code is left
    // open.
    EXPECT_EQ(log.entries[0].rfind("error decode_error ", 0), 0u) << log.entries[0];
}

TEST(EventSinkTest, OutlivesTheMessenger) {
    auto ui = std::make_shared<ManualTaskRunner>();
    auto platform = std::make_shared<ManualTaskRunner>();
    auto messenger = std::make_unique<Messenger>(ui, platform);
    std::shared_ptr<EventSink> sink;
    // This channel object is gone at the end of the statement. The handler stays registered with
    // the messenger, which is why the listen below still reaches it.
    EventChannel(messenger->platformSide(), kEvents)
        .setStreamHandler({[&sink](const Value&, std::shared_ptr<EventSink> s) -> std::optional<MethodError> {
                               sink = std::move(s);
                               return std::nullopt;
                           },
                           {}});
    ListenerLog log;
    EventChannel(messenger->appSide(), kEvents).listen({}, log.listener());
    test::runAll(*ui, *platform);
    ASSERT_TRUE(sink);
    messenger.reset();

    // A worker the host let go still holds the sink: its events go nowhere, safely.
    std::thread([kept = sink] {
        kept->success(Value(1));
        kept->endOfStream();
    }).join();
    // The runners outlive the messenger. Draining them would bring out any event that had still
    // been queued.
    test::runAll(*ui, *platform);
    EXPECT_TRUE(log.entries.empty());
}

// Both ends on real threads. While a host handler runs, another thread raises events; the handler
// replies only after they were raised, and still its reply reaches the application first.
TEST(EventOrderingTest, EventsRaisedDuringACallArriveAfterItsReply) {
    constexpr int kCalls = 20;
    constexpr int kThreadEvents = 3;
    auto ui = std::make_shared<ThreadTaskRunner>("ui");
    auto platform = std::make_shared<ThreadTaskRunner>("window");
    Messenger messenger(ui, platform);

    std::shared_ptr<EventSink> sink;  // used on the platform thread only
    EventChannel(messenger.platformSide(), kEvents)
        .setStreamHandler({[&sink](const Value&, std::shared_ptr<EventSink> s) -> std::optional<MethodError> {
                               sink = std::move(s);
                               return std::nullopt;
                           },
                           {}});
    MethodChannel(messenger.platformSide(), "veltrix.vpn/core")
        .setMethodCallHandler([&sink](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            const int32_t id = call.arguments.as<int32_t>();
            sink->success(Value("host " + std::to_string(id)));
            // The copy is made on the platform thread, so the worker never touches the shared
            // variable. The join ensures that all three events are raised before the handler
            // replies.
            std::thread([raiser = sink, id] {
                for (int k = 0; k < kThreadEvents; ++k)
                    raiser->success(Value("thread " + std::to_string(id) + "." + std::to_string(k)));
            }).join();
            result->success(Value(id));
        });

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> arrivals;  // appended on the UI thread
    bool listening = false;
    // Events and replies go into one list, so an index is a place in the overall order. The lock
    // is needed because the test thread reads the size while it waits.
    auto record = [&](std::string entry) {
        std::lock_guard lock(mutex);
        arrivals.push_back(std::move(entry));
        changed.notify_all();
    };
    EventChannel(messenger.appSide(), kEvents)
        .listen({}, {[&](const Value& event) { record(event.isString() ? event.as<std::string>() : event.toDebugString()); }, {}, {}},
                [&](MethodOutcome outcome) {
                    std::lock_guard lock(mutex);
                    listening = outcome.ok();
                    changed.notify_all();
                });
    {
        // The call handler dereferences sink, so no call is sent before the listen has been
        // accepted.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return listening; }));
    }
    MethodChannel core(messenger.appSide(), "veltrix.vpn/core");
    // Calls are sent without waiting for replies, so several can be under way and their order is
    // tested too.
    for (int32_t id = 0; id < kCalls; ++id)
        core.invokeMethod("queryVpnState", Value(id), [&record](MethodOutcome outcome) {
            record("reply " + outcome.value.toDebugString());
        });
    {
        std::unique_lock lock(mutex);
        // A call yields one reply, one host event and three thread events, so 20 * (2 + 3) = 100
        // entries. The time limit turns a lost entry into a failure instead of a hang.
        ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return arrivals.size() == kCalls * (2u + kThreadEvents); }));
    }
    // The callbacks refer to locals declared after the messenger, which are destroyed before it,
    // so traffic has to end here. The lookups below also read arrivals without the lock.
    messenger.shutdown();
    ui->stop();
    platform->stop();

    // A missing entry is reported by its text and yields the list's size, so the remaining checks
    // still run.
    auto position = [&](const std::string& entry) {
        const auto it = std::find(arrivals.begin(), arrivals.end(), entry);
        EXPECT_NE(it, arrivals.end()) << entry;
        return it - arrivals.begin();
    };
    // For id 1, "reply 1" must follow "reply 0" and precede "host 1", and then come "thread 1.0",
    // "thread 1.1" and "thread 1.2" in that order. How "host 1" falls among the thread events is
    // not checked.
    for (int id = 0; id < kCalls; ++id) {
        const std::string n = std::to_string(id);
        const auto reply = position("reply " + n);
        if (id > 0)
            EXPECT_LT(position("reply " + std::to_string(id - 1)), reply);
        EXPECT_LT(reply, position("host " + n));
        auto previous = reply;
        for (int k = 0; k < kThreadEvents; ++k) {
            const auto event = position("thread " + n + "." + std::to_string(k));
            EXPECT_LT(previous, event) << "thread " << n << "." << k;
            previous = event;
        }
    }
}

} // namespace
} // namespace vx::engine
