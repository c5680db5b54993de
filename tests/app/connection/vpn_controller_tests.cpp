#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/state/attempt_superseded.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

class VpnControllerTest : public ::testing::Test, protected ConnectionWorld {
protected:
    // A failed ASSERT leaves only this helper, not the calling test, so the later checks in that
    // test still run.
    void connect() {
        run(controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
    }
};

TEST_F(VpnControllerTest, ConnectsThenTurningOffStopsTheCoreForTheUserAndPublishesTheInitialState) {
    connect();
    EXPECT_EQ(state().mode, VpnMode::gamingFirst);
    EXPECT_EQ(state().node, "de1");
    ASSERT_TRUE(state().subscription.has_value());
    EXPECT_TRUE(host.running());
    EXPECT_EQ(storedSetting("last_mode"), "gaming");
    EXPECT_EQ(attempt->seen.at(0).chatId, "424242");
    EXPECT_EQ(cues->shown(), (std::vector<std::string>{"VPN подключён"})) << "a gamingFirst connect shows no ping";
    EXPECT_EQ(cues->played(), (std::vector<std::string>{"audio/vpn_connect.mp3"}));

    run(controller().toggleConnection());
    EXPECT_FALSE(host.running());
    // The stop request must be the last line. Its cause comes earlier and carries action 2,
    // because the connect was action 1 and the toggle is the second request.
    EXPECT_EQ(host.sessionLog().back(), "[stop_request] method_channel");
    const std::vector<std::string>& hostLog = host.sessionLog();
    EXPECT_NE(std::find(hostLog.begin(), hostLog.end(), "[stop_cause] user action=2"), hostLog.end());
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_EQ(state().mode, VpnMode::off);
    EXPECT_FALSE(state().subscription.has_value()) << "only the initial state clears the configuration";
    EXPECT_EQ(state().node, "");
    EXPECT_EQ(storedSetting("last_mode"), "off");
    EXPECT_EQ(cues->shown().back(), "VPN отключён — трафик идёт напрямую.");
    EXPECT_EQ(cues->played().back(), "audio/vpn_disconnect.mp3");
    EXPECT_EQ(actionExtras("teardown_complete").back(), "ms=0 user=true");
    EXPECT_EQ(linesWith("[mode_trace.v1] DONE  off -> off/disconnected").size(), 1u);
}

// An automatic vorn is dropped before it counts as a request. The same mode from the user runs a
// normal attempt, and both the state and the base mode record gamingFirst in its place.
TEST_F(VpnControllerTest, ModesOtherThanGamingFirstAndOff) {
    run(controller().setMode(VpnMode::vorn, {.automatic = true}));
    EXPECT_TRUE(attempt->seen.empty());
    EXPECT_FALSE(controller().modeRequested()) << "an automatic vorn changes nothing at all";
    EXPECT_EQ(controller().userGeneration(), 0);

    run(controller().setMode(VpnMode::vorn));
    EXPECT_EQ(attempt->seen.size(), 1u);
    EXPECT_EQ(state().mode, VpnMode::gamingFirst);
    EXPECT_EQ(controller().baseMode(), VpnMode::gamingFirst);
}

// userGeneration counts a user's request even when it changes nothing, while attemptId moves only
// when a new attempt is made. The repeat therefore raises the first and leaves the second at 1.
TEST_F(VpnControllerTest, ARequestForTheConnectedModeAppliesNothingUnlessASwitchAsksForIt) {
    connect();
    const std::int64_t generation = controller().userGeneration();
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 1u);
    EXPECT_EQ(controller().userGeneration(), generation + 1);
    EXPECT_EQ(controller().attemptId(), 1);

    // The requested switch is what lets the next request for the same mode through; without it
    // that request would change nothing, as above.
    controller().requestLocationSwitch();
    run(controller().setMode(VpnMode::gamingFirst));
    ASSERT_EQ(attempt->seen.size(), 2u);
    EXPECT_TRUE(attempt->seen[1].previousConnected) << "the attempt is told which tunnel it replaces";
    EXPECT_EQ(controller().attemptId(), 2);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
}

TEST_F(VpnControllerTest, OnlyTheLastOfThreeQueuedRequestsRunsAfterTheDrainWithTheSameIdAndAFreshBudget) {
    // 5 s of preparation keeps the first attempt open while three more requests arrive at 1, 2 and
    // 3 s.
    attempt->fallback.prepareTakes = 5s;
    const auto began = clock->monotonicNow();
    auto first = controller().setMode(VpnMode::gamingFirst);
    pass(1s);
    run(controller().setMode(VpnMode::off));
    EXPECT_EQ(attempt->cancelPendingCalls, 1) << "queuing off cancels the fetches at once";
    EXPECT_EQ(controller().prepareGeneration(), 1);
    pass(1s);
    // This second off raises prepareGeneration from 1 to 2; the gamingFirst request after it
    // leaves the number alone because it matches the mode being applied.
    run(controller().setMode(VpnMode::off));
    pass(1s);
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(controller().pendingMode(), VpnMode::gamingFirst);
    EXPECT_EQ(linesWith("[mode_trace.v1] QUEUE ").size(), 3u);
    EXPECT_EQ(linesWith("QUEUE gaming auto=false (in flight, pending now gaming)").size(), 1u);

    // Waiting for the first task also runs the drained request, so the second attempt is already
    // complete on the next line.
    run(std::move(first));
    ASSERT_EQ(attempt->seen.size(), 2u) << "the waiting off requests never ran";
    EXPECT_EQ(attempt->seen[1].attemptId, 1) << "a drained request keeps the attempt id";
    EXPECT_EQ(attempt->seen[1].budgetLeft, 30s) << "and opens a fresh budget";
    EXPECT_EQ(attempt->seen[1].prepareGeneration, 2) << "only the two off requests made the attempt obsolete";
    EXPECT_EQ(state().connection, ConnectionStatus::connected);

    // The first attempt ended superseded at 5 s; the waiting request ran 600 ms later.
    const auto drain = linesWith("[mode_trace.v1] DRAIN pending=gaming mode=gaming/connecting");
    ASSERT_EQ(drain.size(), 1u);
    // The 3 s passed above lie inside the first 5 s. Then come the pause, the second attempt's own
    // 5 s of preparation and 500 ms to finish connecting, 11.1 s in all.
    EXPECT_EQ(clock->monotonicNow() - began, 5s + 600ms + 5s + 500ms);
    EXPECT_EQ(linesWith("continuation=true").size(), 1u);
    EXPECT_FALSE(controller().applyInFlight());
}

// The application ending while a waiting request sits out the drain pause: the pause ends with
// the controller, and the waiting request never runs.
TEST_F(VpnControllerTest, DisposingTheControllerEndsTheDrainPauseAtOnce) {
    attempt->fallback.prepareTakes = 5s;
    const auto began = clock->monotonicNow();
    auto first = controller().setMode(VpnMode::gamingFirst);
    pass(1s);
    run(controller().setMode(VpnMode::off));
    pass(4s + 200ms);  // the first request ended at 5 s; the drain pause runs until 5.6 s
    ASSERT_EQ(controller().pendingMode(), VpnMode::off);
    ASSERT_TRUE(linesWith("DRAIN").empty());
    // Destroys the controller while its request is still suspended, 400 ms before the pause would
    // end. controller() must not be used after this, so the checks read the clock, the log and the
    // attempt.
    container.reset();
    run(std::move(first));
    EXPECT_EQ(clock->monotonicNow() - began, 5s + 200ms);
    EXPECT_TRUE(linesWith("DRAIN").empty());
    EXPECT_EQ(attempt->seen.size(), 1u);
}

// Follows the single waiting place: an automatic request fills it when empty, a user request
// overwrites that one, and a later automatic request leaves the user's alone.
TEST_F(VpnControllerTest, AnAutomaticRequestNeverDisplacesAWaitingUserRequest) {
    attempt->fallback.prepareTakes = 5s;
    auto first = controller().setMode(VpnMode::gamingFirst);
    pass(1s);
    run(controller().setMode(VpnMode::gamingFirst, {.automatic = true}));
    EXPECT_EQ(controller().pendingMode(), VpnMode::gamingFirst);
    EXPECT_EQ(attempt->cancelPendingCalls, 0) << "a request for the mode being applied cancels nothing";
    EXPECT_EQ(controller().prepareGeneration(), 0);

    run(controller().setMode(VpnMode::off));
    EXPECT_EQ(controller().pendingMode(), VpnMode::off) << "a user request replaces a waiting automatic one";
    run(controller().setMode(VpnMode::gamingFirst, {.automatic = true}));
    EXPECT_EQ(controller().pendingMode(), VpnMode::off) << "an automatic one never replaces the user's";

    run(std::move(first));
    EXPECT_TRUE(isInitialState(state()));
    EXPECT_EQ(attempt->seen.size(), 1u);
}

TEST_F(VpnControllerTest, AutomaticRequestsReplaceEachOtherAndFollowTheBaseMode) {
    attempt->fallback.prepareTakes = 5s;
    auto first = controller().setMode(VpnMode::gamingFirst, {.automatic = true});
    EXPECT_EQ(controller().baseMode(), VpnMode::off) << "an automatic request leaves the base mode";
    EXPECT_EQ(actionExtras("autoconnect_fired"), (std::vector<std::string>{"mode=gaming"}));
    pass(1s);
    // Taken because the base mode is still off; the same request at the end of the test is
    // dropped.
    run(controller().setMode(VpnMode::off, {.automatic = true}));
    EXPECT_EQ(controller().pendingMode(), VpnMode::off);
    run(controller().setMode(VpnMode::gamingFirst, {.automatic = true}));
    EXPECT_EQ(controller().pendingMode(), VpnMode::gamingFirst);
    run(std::move(first));

    // Connected, with gamingFirst as the base mode: an automatic off is now dropped.
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(controller().baseMode(), VpnMode::gamingFirst);
    run(controller().setMode(VpnMode::off, {.automatic = true}));
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
}

TEST_F(VpnControllerTest, AQueuedGamingFirstRunsOnlyWhenTheAttemptDidNotConnect) {
    attempt->fallback.prepareTakes = 5s;
    auto first = controller().setMode(VpnMode::gamingFirst);
    pass(1s);
    run(controller().setMode(VpnMode::gamingFirst));
    run(std::move(first));
    EXPECT_EQ(attempt->seen.size(), 1u) << "connected: the waiting request is dropped";
    // DRAIN is logged even for a request that is then dropped, so this line alone does not prove
    // that an attempt ran.
    EXPECT_EQ(linesWith("DRAIN pending=gaming mode=gaming/connected").size(), 1u);

    run(controller().setMode(VpnMode::off));
    // Only the next attempt uses this script; the drained one after it takes the fallback and
    // connects.
    attempt->scripts.push_back({.prepareTakes = 5s, .failBeforeStart = std::make_exception_ptr(std::runtime_error("x"))});
    auto second = controller().setMode(VpnMode::gamingFirst);
    pass(1s);
    run(controller().setMode(VpnMode::gamingFirst));
    run(std::move(second));
    EXPECT_EQ(attempt->seen.size(), 3u) << "not connected: the waiting request runs";
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
}

TEST_F(VpnControllerTest, NoStartOutlivesTheThirtySecondBudget) {
    // Preparation uses 25 of the 30 s, so a core that never reports running gets only the last 5
    // s.
    attempt->fallback.prepareTakes = 25s;
    host.start.runningAfter = std::nullopt;
    const auto began = clock->monotonicNow();
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(clock->monotonicNow() - began, 30s) << "the start waited for what was left, not 12 s";
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(linesWith("VpnCoreException coreStarted=false live=false").size(), 1u);
    EXPECT_EQ(controller().connectDeadline(), std::nullopt) << "the deadline ends with the request";
    EXPECT_FALSE(host.running());
}

// The stop goes out although no tunnel is up. The log is compared whole, so an extra line would
// fail, and the action number is 1 because this is the first request.
TEST_F(VpnControllerTest, TurningOffWhileDisconnectedStillStopsAndStoresButPlaysNoCue) {
    run(controller().setMode(VpnMode::off));
    EXPECT_EQ(host.sessionLog(), (std::vector<std::string>{"[stop_cause] user action=1", "[stop_request] method_channel"}));
    EXPECT_TRUE(isInitialState(state()));
    EXPECT_EQ(storedSetting("last_mode"), "off");
    EXPECT_TRUE(cues->entries.empty());
    EXPECT_TRUE(controller().lastUserStopAt().has_value());
}

TEST_F(VpnControllerTest, ToggleWithNoModeAnywhereConnectsGamingFirst) {
    run(controller().toggleConnection());
    EXPECT_EQ(attempt->seen.size(), 1u);
    EXPECT_EQ(state().mode, VpnMode::gamingFirst);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
}

TEST_F(VpnControllerTest, LinesOfOneRequest) {
    // Moving the clock first separates the two times: utc shows one second past the start, yet
    // mono is 0 because it counts from the request.
    clock->advance(1s);
    run(controller().setMode(VpnMode::gamingFirst));
    const std::regex started(R"(\[action\.v1\] a=1 event=action_started utc=2026-01-01T00:00:01\.000Z mono=0 )"
                             R"(mode=gaming auto=false from=off/disconnected continuation=false)");
    const std::regex granted(R"(\[action\.v1\] a=1 event=vpn_permission_granted utc=\S+Z mono=\d+)");
    std::vector<std::string> actions = linesWith("[action.v1]");
    ASSERT_FALSE(actions.empty());
    EXPECT_TRUE(std::regex_match(actions.front(), started)) << actions.front();
    // regex_match must consume the whole line, so even a trailing space after the milliseconds
    // would bring the count to 0.
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [&](const std::string& line) { return std::regex_match(line, granted); }),
              1)
        << "a line without extra ends right after the milliseconds";
    // base=off shows that this line is written before the request changes the base mode.
    EXPECT_EQ(linesWith("[mode_trace.v1] APPLY gaming auto=false from=off/disconnected base=off").size(), 1u);
    EXPECT_EQ(linesWith("[mode_trace.v1] DONE  gaming -> gaming/connected").size(), 1u);
    EXPECT_EQ(actionExtras("completed"), (std::vector<std::string>{"mode=gaming state=gaming/connected"}));
    EXPECT_EQ(actionExtras("ui_connected"), (std::vector<std::string>{"mode=gaming"}));
    // One empty string means the line exists without extra; an empty list would mean there was no
    // such line.
    EXPECT_EQ(actionExtras("vpn_permission_granted"), (std::vector<std::string>{""}));
    // The offsets count from the request, not from the clock, which already stood at 1 s; hence
    // the first phase reads +0ms.
    const std::vector<std::string> phases = linesWith("[connect_trace.v1] gaming +");
    ASSERT_EQ(phases.size(), 4u);
    EXPECT_EQ(phases[0], "[connect_trace.v1] gaming +0ms storage_ready");
    EXPECT_EQ(phases[3], "[connect_trace.v1] gaming +1500ms fullvpn_path_done");
}

}  // namespace
}  // namespace vx::test
