/*
 * Drives the core client against a fake host over a real messenger, with both sides on one virtual
 * clock, so seconds of waiting pass at once and outcomes can be checked to the millisecond. A test
 * scripts the host's replies, failures and events, runs a client call through the fixture, and
 * then checks the result, the calls the host saw and the captured log. Events and replies travel
 * separately, and much of the file is about how a start combines the two. An event needs the clock
 * to move before it is delivered, hence the short advances around listening and raising.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/channel/channel_call.h"
#include "app/core_client/vpn_core.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "engine/messenger.h"
#include "tests/support/clock_task_runner.h"
#include "tests/support/fake_core_host.h"
#include "tests/support/scripted_attempt.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
namespace core = contract::core;
namespace events = contract::events;
using engine::Value;
using engine::ValueMap;
using test::FakeCoreHost;

Value text(std::string_view value) { return Value(std::string(value)); }

// Tells a missing key from a null one: nullopt leaves the key out of the map, while an empty
// Value() puts it in with a null.
Value eventMap(std::optional<Value> state, std::optional<Value> message) {
    ValueMap map;
    if (state) map.emplace(text(events::kStateKey), *state);
    if (message) map.emplace(text(events::kMessageKey), *message);
    return Value(std::move(map));
}

// The members are built from top to bottom and each leans on those above it: the task runners use
// the clock, and the host and the client are the two ends of the messenger. Keep that order, since
// destruction runs it backwards.
class VpnCoreTest : public ::testing::Test {
protected:
    template <typename T>
    T run(QCoro::Task<T>&& task) {
        // Waits on the virtual clock, so timers and deliveries fall due during the call. A test
        // therefore has to schedule its host events before it calls run.
        return syncWait(*clock, std::move(task));
    }

    // What a start fails with, as "Type: message", or "ok" with the virtual time it took.
    std::string startOutcome(const SubscriptionConfig& config, Clock::Duration timeout) {
        // The time is taken from the same virtual clock that run moves, which is why callers can
        // compare exact numbers. An exception of another type is not turned into text and fails
        // the test.
        const auto began = clock->monotonicNow();
        try {
            run(core.start(config, timeout));
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - began);
            return "ok after " + std::to_string(took.count()) + "ms";
        } catch (const VpnCoreException& e) {
            return "VpnCoreException: " + e.message();
        } catch (const ChannelCallException& e) {
            return "error reply " + e.code() + ": " + e.errorMessage();
        }
    }

    SubscriptionConfig config(const std::string& node = "de1") {
        return SubscriptionConfig::forFullVpn(std::make_shared<const Json>(test::ScriptedAttempt::configuration(node)),
                                              node, clock->utcNow());
    }

    std::vector<std::string> linesWith(std::string_view part) const {
        std::vector<std::string> matching;
        for (const std::string& line : log.lines()) {
            if (line.find(part) != std::string::npos) matching.push_back(line);
        }
        return matching;
    }

    // Schedules something the host does on its own, at a virtual moment.
    void at(Clock::Duration when, std::function<void()> action) { _later.push_back(clock->singleShot(when, action)); }

    LogCapture log;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Both sides take their tasks from the one clock, so the order of messages is the same on
    // every run.
    engine::Messenger messenger{std::make_shared<test::ClockTaskRunner>(*clock),
                                std::make_shared<test::ClockTaskRunner>(*clock)};
    FakeCoreHost host{*clock, messenger.platformSide()};
    VpnCore core{messenger.appSide(), clock};

private:
    // Keeps the timer handles for the whole test. Being declared last, they are released first,
    // before the host and the client that their actions use.
    std::vector<TimerHandle> _later;
};

// The mapping is not one to one. Recovered becomes running, and the cooldown, suppressed and
// recovery configuration states become error. An unknown, missing, null or wrongly typed state is
// an error as well but keeps its message, while a value that is not a map loses its content and
// reads "malformed event".
TEST_F(VpnCoreTest, TurnsEveryDeliveredValueIntoAnEvent) {
    struct Row {
        Value delivered;
        VpnCoreState state;
        // Absent and empty are different results: a missing or null message gives nullopt, and an
        // empty text stays "".
        std::optional<std::string> message;
    };
    const std::vector<Row> rows = {
        {eventMap(text(events::kIdle), Value("")), VpnCoreState::idle, ""},
        {eventMap(text(events::kStarting), Value("pid=4242")), VpnCoreState::starting, "pid=4242"},
        {eventMap(text(events::kRunning), Value("sing-box up")), VpnCoreState::running, "sing-box up"},
        {eventMap(text(events::kStopping), Value("")), VpnCoreState::stopping, ""},
        {eventMap(text(events::kRevoked), std::nullopt), VpnCoreState::revoked, std::nullopt},
        {eventMap(text(events::kRecovering), Value("r")), VpnCoreState::recovering, "r"},
        {eventMap(text(events::kNetworkLost), text(events::kStateQueryMessage)), VpnCoreState::networkLost, "state query"},
        {eventMap(text(events::kNetworkRestored), Value("Windows resumed")), VpnCoreState::networkRestored,
         "Windows resumed"},
        {eventMap(text(events::kVerifying), Value()), VpnCoreState::verifying, std::nullopt},
        {eventMap(text(events::kRecovered), Value("ok")), VpnCoreState::running, "ok"},
        {eventMap(text(events::kRecoveryCooldown), Value("c")), VpnCoreState::error, "c"},
        {eventMap(text(events::kRecoverySuppressed), std::nullopt), VpnCoreState::error, std::nullopt},
        {eventMap(text(events::kMissingRecoveryConfig), std::nullopt), VpnCoreState::error, std::nullopt},
        {eventMap(text(events::kRecoveryConfigDecryptFailed), std::nullopt), VpnCoreState::error, std::nullopt},
        {eventMap(text(events::kError), Value("VPN core reported a fatal error")), VpnCoreState::error,
         "VPN core reported a fatal error"},
        {eventMap(Value("Running"), Value("capital")), VpnCoreState::error, "capital"},
        {eventMap(Value("bogus"), std::nullopt), VpnCoreState::error, std::nullopt},
        {eventMap(std::nullopt, Value("kept")), VpnCoreState::error, "kept"},
        {eventMap(Value(), Value("null state")), VpnCoreState::error, "null state"},
        {eventMap(Value(int32_t(2)), Value(int32_t(7))), VpnCoreState::error, "7"},
        {text(events::kRunning), VpnCoreState::error, "malformed event"},
        {Value(), VpnCoreState::error, "malformed event"},
        {Value(engine::ValueList{text(events::kRunning)}), VpnCoreState::error, "malformed event"},
    };
    std::vector<VpnCoreEvent> heard;
    const Subscription listening = core.events().listen([&](const VpnCoreEvent& e) { heard.push_back(e); });
    // Lets the subscription reach the host before the first value is raised.
    clock->advance(10ms);
    for (const Row& row : rows) {
        // Each value is followed by a channel error, so an error that ended the stream would lose
        // every later row, and one that became an event would upset the count below.
        host.raiseValue(row.delivered);
        host.raiseChannelError();  // dropped: no event, the stream goes on
    }
    clock->advance(10ms);

    // Asserted, not just expected, because the loop below indexes both lists together.
    ASSERT_EQ(heard.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].delivered.toDebugString());
        EXPECT_EQ(heard[i].state, rows[i].state);
        EXPECT_EQ(heard[i].message, rows[i].message);
    }
    EXPECT_EQ(linesWith("[task_error.v1] core events channel error sink_error the host could not deliver an event; "
                        "no event delivered")
                  .size(),
              rows.size())
        << "a dropped channel error is logged";
    EXPECT_EQ(toString(VpnCoreState::networkRestored), "VpnCoreState.networkRestored");
}

TEST_F(VpnCoreTest, OneSharedStreamSubscribedAtTheFirstListenerAndNeverCancelled) {
    // Time passes without a listener first, to show that creating the client does not subscribe by
    // itself.
    clock->advance(10ms);
    EXPECT_FALSE(host.listening());

    std::vector<std::string> first;
    std::vector<std::string> second;
    // Two listeners share one subscription at the host, and each hears every event while it
    // listens.
    Subscription a = core.events().listen([&](const VpnCoreEvent& e) { first.push_back(std::string(stateName(e.state))); });
    Subscription b = core.events().listen([&](const VpnCoreEvent& e) { second.push_back(std::string(stateName(e.state))); });
    clock->advance(10ms);
    EXPECT_TRUE(host.listening());

    host.raise(events::kStarting, "x");
    host.raise(events::kRunning, "sing-box up");
    clock->advance(10ms);
    // The last listener leaving does not cancel the host's stream. Events raised meanwhile are not
    // stored for later: the next listener hears "idle" but not the "stopping" before it.
    a.cancel();
    b.cancel();
    host.raise(events::kStopping, "");  // nobody listens: lost
    clock->advance(10ms);
    EXPECT_TRUE(host.listening()) << "the stream stays subscribed after its listeners left";

    std::vector<std::string> late;
    const Subscription c = core.events().listen([&](const VpnCoreEvent& e) { late.push_back(std::string(stateName(e.state))); });
    host.raise(events::kIdle, "");
    clock->advance(10ms);

    EXPECT_EQ(first, (std::vector<std::string>{"starting", "running"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(late, (std::vector<std::string>{"idle"}));
}

// The fake stands in for the real host only while it answers every method of the contract
// (tests/core_host holds the real host to the same list).
TEST_F(VpnCoreTest, TheFakeHostAnswersEveryMethodOfTheContract) {
    // Calls the channel directly, because the client turns a missing method into a default and
    // would hide the gap.
    engine::MethodChannel channel(messenger.appSide(), std::string(core::kChannel));
    for (std::string_view method : core::kMethods) {
        // The arguments are null, so a method may well refuse them; an error reply still counts as
        // an answer. Only a method that nobody handles fails the check.
        const engine::MethodOutcome outcome = run(invokeChannelMethod(channel, std::string(method), Value()));
        EXPECT_NE(outcome.kind, engine::MethodOutcome::Kind::NotImplemented) << method;
        EXPECT_NE(outcome.kind, engine::MethodOutcome::Kind::MissingHandler) << method;
    }
    EXPECT_TRUE(host.startedConfigs().empty()) << "a start without a text starts nothing";
}

// Three ways of getting no answer (an error reply, an unknown method, no handler at all) have to
// give the same defaults, so a caller never needs to tell them apart.
TEST_F(VpnCoreTest, QueriesAnswerTheirDefaultsWhenTheHostCannotAnswer) {
    struct Answers {
        bool running;
        bool query;
        std::string dns;
        std::optional<std::string> log;
        std::optional<std::string> windows;
    };
    // Asks each query once per round, which is what lets the log checks at the end expect exactly
    // one line per method and reason.
    const auto ask = [&] {
        return Answers{run(core.isOurVpnRunning()), run(core.queryVpnState()), run(core.dnsPolicyState()),
                       run(core.logPath()), run(core.windowsFolder())};
    };
    const std::vector<std::string> queries = {std::string(core::kIsOurVpnRunning), std::string(core::kQueryVpnState),
                                              std::string(core::kDnsPolicyState), std::string(core::kLogPath),
                                              std::string(core::kWindowsFolder)};

    // A running session makes the real answers differ from the defaults: true against false, the
    // installed rule against "unknown", a path against none. Without it a default could pass for
    // an answer.
    run(core.start(config(), 12s));
    const Answers answered = ask();
    EXPECT_TRUE(answered.running);
    EXPECT_TRUE(answered.query);
    EXPECT_EQ(answered.dns, core::kDnsRuleInstalled);
    EXPECT_EQ(answered.log, "/fake/data/logs/singbox-2026-01-01_00-00-00.log");
    EXPECT_EQ(answered.windows, "C:\\Windows");
    EXPECT_TRUE(linesWith("[task_error.v1]").empty());

    // Each failure is cleared before the next is set up, so that a round shows one cause only.
    // Removing the channel comes last, as nothing in this test puts it back.
    for (const auto& method : queries) host.errorReplies[method] = {"boom", "host failed", {}};
    const Answers onError = ask();
    host.errorReplies.clear();
    for (const auto& method : queries) host.notImplemented.insert(method);
    const Answers onNotImplemented = ask();
    host.notImplemented.clear();
    host.removeCoreChannel();
    const Answers onNoHandler = ask();

    for (const Answers& a : {onError, onNotImplemented, onNoHandler}) {
        EXPECT_FALSE(a.running);
        EXPECT_FALSE(a.query);
        EXPECT_EQ(a.dns, "unknown");
        EXPECT_EQ(a.log, std::nullopt);
        EXPECT_EQ(a.windows, std::nullopt);
    }
    // Every default answered in place of a reply says why.
    for (const std::string& method : queries) {
        // The space before the method name makes the whole name match, not just the end of a
        // longer one.
        SCOPED_TRACE(method);
        EXPECT_EQ(linesWith(" " + method + ": boom host failed; answered with the default").size(), 1u);
        EXPECT_EQ(linesWith(" " + method + ": not implemented; answered with the default").size(), 1u);
        EXPECT_EQ(linesWith(" " + method + ": no handler; answered with the default").size(), 1u);
    }
}

// The diagnostics hear why the latest start has no log; any other failure stays a default.
TEST_F(VpnCoreTest, ALogThatTheHostCouldNotMakeIsToldWithItsReason) {
    run(core.start(config(), 12s));
    const std::string method(core::kLogPath);
    // This one error code is special: its message becomes the reason in the answer, and nothing is
    // logged as a failure. logPath asks the same method but returns only the path, so its caller
    // sees plain nullopt.
    host.errorReplies[method] = {
        std::string(core::kNoSessionLog), "/data/logs cannot be made a private folder (it is a link)", {}};
    SessionLogAnswer answer = run(core.sessionLog());
    EXPECT_EQ(answer.path, std::nullopt);
    EXPECT_EQ(answer.missing, "/data/logs cannot be made a private folder (it is a link)");
    EXPECT_EQ(run(core.logPath()), std::nullopt);
    EXPECT_TRUE(linesWith("[task_error.v1]").empty()) << "an answer, not a failure";

    // With any other code the reason is dropped too, so both fields empty means that the host
    // could not be asked, not that it has no log.
    host.errorReplies[method] = {"boom", "host failed", {}};
    answer = run(core.sessionLog());
    EXPECT_EQ(answer.path, std::nullopt);
    EXPECT_EQ(answer.missing, std::nullopt);
    host.errorReplies.clear();
    answer = run(core.sessionLog());
    EXPECT_EQ(answer.path, "/fake/data/logs/singbox-2026-01-01_00-00-00.log");
    EXPECT_EQ(answer.missing, std::nullopt);
}

// An empty text and a null reply both count as "no answer" for the paths, and null reads as false
// for the yes or no calls and as "unknown" for the DNS state.
TEST_F(VpnCoreTest, EmptyAndMissingRepliesAndWrongKindsOfReply) {
    host.valueReplies[std::string(core::kLogPath)] = Value("");
    host.valueReplies[std::string(core::kDnsPolicyState)] = Value();
    host.valueReplies[std::string(core::kIsOurVpnRunning)] = Value();
    host.valueReplies[std::string(core::kPrepare)] = Value();
    host.valueReplies[std::string(core::kWindowsFolder)] = Value("");
    EXPECT_EQ(run(core.logPath()), std::nullopt);
    EXPECT_EQ(run(core.windowsFolder()), std::nullopt);
    // Removing the override lets the fake answer by itself again, this time from a folder it does
    // not know.
    host.windowsFolder.reset();
    host.valueReplies.erase(std::string(core::kWindowsFolder));
    EXPECT_EQ(run(core.windowsFolder()), std::nullopt) << "null: the host cannot tell";
    EXPECT_EQ(run(core.dnsPolicyState()), "unknown");
    EXPECT_FALSE(run(core.isOurVpnRunning()));
    EXPECT_FALSE(run(core.prepare()));

    // A text where a boolean belongs is not softened into a default, unlike a null or an error
    // reply.
    host.valueReplies[std::string(core::kIsOurVpnRunning)] = Value("yes");
    EXPECT_THROW(run(core.isOurVpnRunning()), std::invalid_argument) << "a reply of the wrong kind passes on";

    host.valueReplies.clear();
    // Commands differ from queries: prepare and stop throw where a query would answer with its
    // default, so a caller cannot mistake a failed command for one that was done.
    host.errorReplies[std::string(core::kPrepare)] = {"prepare_failed", "no", {}};
    EXPECT_THROW(run(core.prepare()), ChannelCallException) << "commands pass a failure on";
    host.removeCoreChannel();
    EXPECT_THROW(run(core.stop()), ChannelCallException);

    const std::size_t callsBefore = host.calls().size();
    // Fixed answers that do not depend on the channel, which is already gone here; -1 stands for
    // an unknown count, as 0 would be a real one.
    EXPECT_FALSE(run(core.openVpnSettings()));
    EXPECT_EQ(run(core.poolGroupHealth("vx-hy2-pool")), std::nullopt);
    EXPECT_EQ(run(core.liveTransportCount()), -1);
    EXPECT_EQ(host.calls().size(), callsBefore) << "these never reach the host";
}

TEST_F(VpnCoreTest, StartSendsTheConvertedConfigurationAndWaitsForRunning) {
    host.start.runningAfter = 2s;
    // The raw configuration is shared and const, so the extra key is added to a copy, which then
    // replaces the pointer.
    SubscriptionConfig withPrivateKeys = config();
    Json held = *withPrivateKeys.raw;
    held["vx_vpn_exceptions"] = Json::object();
    withPrivateKeys.raw = std::make_shared<const Json>(held);

    // The start ends at the running event, exactly 2 s in, and not at the earlier reply.
    EXPECT_EQ(startOutcome(withPrivateKeys, 12s), "ok after 2000ms");
    ASSERT_EQ(host.startedConfigs().size(), 1u);
    const Json sent = Json::parse(host.startedConfigs().front());
    EXPECT_FALSE(sent.contains("vx_vpn_exceptions")) << "private keys never reach the core";
    EXPECT_EQ(core.events().listenerCount(), 0u) << "the start's listener is gone";

    // The host is still running from the first start. Its refusal comes back as an error reply and
    // does not wait out the 12 s.
    EXPECT_EQ(startOutcome(config(), 12s), "error reply " + std::string(core::kStartFailed) + ": already running");
}

TEST_F(VpnCoreTest, StartEndsOnTheFirstVerdictAndIgnoresLaterOnes) {
    // Stops the host between the cases, since a second start would otherwise be refused as already
    // running, and keeps the fake from reporting running by itself, so that the scheduled events
    // alone decide.
    const auto noRunning = [&] {
        host.start.runningAfter = std::nullopt;
        run(core.stop());
    };
    noRunning();
    // The error at 1 s decides the start; the running event at 2 s is too late to change it. The
    // clock is moved on afterwards so that this late event lands before the next case begins and
    // cannot complete its start.
    at(1s, [&] { host.raiseValue(eventMap(text(events::kError), Value(""))); });
    at(2s, [&] { host.raise(events::kRunning, "late"); });
    EXPECT_EQ(startOutcome(config(), 12s), "VpnCoreException: ") << "an empty message stays empty";
    clock->advance(2s);

    noRunning();
    // Without a message the client supplies its own text, and error and revoked each have a
    // different one. A message from the host takes precedence, as the case after these two shows.
    at(1s, [&] { host.raiseValue(eventMap(text(events::kError), std::nullopt)); });
    EXPECT_EQ(startOutcome(config(), 12s), "VpnCoreException: native reported error");

    noRunning();
    at(1s, [&] { host.raiseValue(eventMap(text(events::kRevoked), std::nullopt)); });
    EXPECT_EQ(startOutcome(config(), 12s), "VpnCoreException: VPN permission revoked");

    noRunning();
    at(1s, [&] { host.raise(events::kRevoked, "user took it back"); });
    EXPECT_EQ(startOutcome(config(), 12s), "VpnCoreException: user took it back");

    noRunning();
    // A starting event is progress and not a verdict, so the wait runs out. The text gives whole
    // seconds, rounded down: 7500 ms reads as 7s.
    at(1s, [&] { host.raise(events::kStarting, "pid=1"); });
    EXPECT_EQ(startOutcome(config(), 7500ms), "VpnCoreException: native did not confirm running within 7s");
}

TEST_F(VpnCoreTest, RunningBeforeTheReplyStillCompletesOnceTheReplyArrives) {
    // A start needs both the reply and a verdict, in whichever order they come. Running arrives at
    // 1 s and settles the verdict, the error at 2 s is ignored, and the reply at 3 s completes the
    // call, hence 3000ms. This works only because the client listens before it sends.
    host.start.replyAfter = 3s;
    host.start.runningAfter = std::nullopt;
    at(1s, [&] { host.raise(events::kRunning, "early"); });
    at(2s, [&] { host.raise(events::kError, "after the verdict"); });
    EXPECT_EQ(startOutcome(config(), 12s), "ok after 3000ms");
}

TEST_F(VpnCoreTest, TheWaitCountsFromTheSendSoASlowReplyCannotStretchIt) {
    // The limit passes at 7.5 s while the reply is still 2.5 s away, so the start does not wait
    // for the reply before it gives up.
    host.start.replyAfter = 10s;
    EXPECT_EQ(startOutcome(config(), 7500ms), "VpnCoreException: native did not confirm running within 7s");
    clock->advance(5s);  // the late reply and its "running" land on nobody

    run(core.stop());
    // If the limit were counted from the reply, 5 s would fit into 8 s and this start would
    // succeed.
    host.start.replyAfter = 4s;
    host.start.runningAfter = 5s;
    EXPECT_EQ(startOutcome(config(), 8s), "VpnCoreException: native did not confirm running within 8s")
        << "4 s for the reply and 5 s to run is past 8 s from the send";
}

TEST_F(VpnCoreTest, AHostFailureEndsTheStartWithItsReplyAndReachesOtherListenersAsAnEvent) {
    // The host reports one failure twice, as the reply and as an error event. The caller gets the
    // reply with its code, which the "error reply" text shows; had the event decided, it would
    // read "VpnCoreException".
    host.start.failure = "wintun.dll missing (required for tun inbound)";
    std::vector<VpnCoreEvent> others;
    const Subscription listening = core.events().listen([&](const VpnCoreEvent& e) { others.push_back(e); });

    EXPECT_EQ(startOutcome(config(), 12s), "error reply start_failed: wintun.dll missing (required for tun inbound)");
    clock->advance(10ms);
    ASSERT_FALSE(others.empty());
    // A listener that did not make the call learns of the failure only through this event, so the
    // event carries the same message.
    EXPECT_EQ(others.back(), (VpnCoreEvent{VpnCoreState::error, "wintun.dll missing (required for tun inbound)"}));

    SubscriptionConfig wireGuard = config();
    // A configuration with this text set is turned down in the client itself, before any call is
    // made, so the count of calls stays the same.
    wireGuard.wgIni = "[Interface]";
    const std::size_t callsBefore = host.calls().size();
    EXPECT_EQ(startOutcome(wireGuard, 12s), "VpnCoreException: This access type is not supported on Windows");
    EXPECT_EQ(host.calls().size(), callsBefore);
}

// Notes are only for the log, so no trouble with them may disturb the caller: bad characters are
// replaced, long texts are cut, and a failed call is logged and dropped.
TEST_F(VpnCoreTest, NotesAreSanitisedChecksPassAndFailuresAreSwallowed) {
    const std::string longNote(core::kMaxSentHealthNoteLength + 100, 'a');
    run(core.noteHealth(longNote));
    run(core.noteHealth("probe ok ✓ путь=1 🙂"));
    run(core.noteHealth(""));
    run(core.noteStopCause(std::string(core::kStopCauseUser), 7));
    run(core.noteStopCause(std::string(core::kStopCauseFullDatapathUnverified), 1));
    run(core.noteStopCause("somebody_else", 3));
    // The number 2 to the power of 40 does not fit in 32 bits, so it has to travel as a 64-bit
    // value; the check on the last call below relies on this being the final note.
    run(core.noteStopCause(std::string(core::kStopCauseUser), std::int64_t(1) << 40));

    std::vector<Value> healthSent;
    for (const auto& call : host.calls()) {
        if (call.method == core::kNoteHealth) healthSent.push_back(call.arguments);
    }
    // The empty note is sent as well, though it leaves no line in the session log below.
    ASSERT_EQ(healthSent.size(), 3u);
    EXPECT_EQ(healthSent[0], Value(std::string(core::kMaxSentHealthNoteLength, 'a')));
    // The tick is one unit, the four Cyrillic letters are four, and the emoji is a surrogate pair
    // and so becomes two.
    EXPECT_EQ(healthSent[1], Value("probe ok _ ____=1 __")) << "one '_' per UTF-16 unit";
    EXPECT_EQ(host.calls().back().arguments.find(core::kActionKey)->kind(), Value::Kind::Int64);

    // The unknown cause and the oversized action number leave no line here, so the log holds just
    // the two causes whose name and number were accepted.
    EXPECT_EQ(host.sessionLog(), (std::vector<std::string>{
                                     "[health] " + std::string(core::kMaxSentHealthNoteLength, 'a'),
                                     "[health] probe ok _ ____=1 __",
                                     "[stop_cause] user action=7",
                                     "[stop_cause] full_datapath_unverified action=1",
                                 }));

    // One failure of each kind follows: an error reply, a method not implemented and, after the
    // removal, no handler. That makes the three log lines counted below.
    host.errorReplies[std::string(core::kNoteHealth)] = {"x", "y", {}};
    host.notImplemented.emplace(core::kNoteStopCause);
    EXPECT_NO_THROW(run(core.noteHealth("fine")));
    EXPECT_NO_THROW(run(core.noteStopCause(std::string(core::kStopCauseUser), 1)));
    host.removeCoreChannel();
    EXPECT_NO_THROW(run(core.noteHealth("fine")));
    EXPECT_EQ(linesWith("[task_error.v1] core call ").size(), 3u) << "each dropped note is logged";
    EXPECT_EQ(linesWith(" noteHealth: x y; note dropped").size(), 1u);
    EXPECT_EQ(linesWith(" noteStopCause: not implemented; note dropped").size(), 1u);
    EXPECT_EQ(linesWith(" noteHealth: no handler; note dropped").size(), 1u);
}

}  // namespace
}  // namespace vx
