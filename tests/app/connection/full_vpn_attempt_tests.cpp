// What production does around a scripted attempt: the scripts only say what the outside world does
// (delays, the node, failures); the stop causes, the currency checks, the connected state, the
// stored mode and the cues are FullVpnAttemptBase's and the controller's.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/state/connect_failure_texts.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

TEST(AttemptSteps, AConnectStopsTheOlderCorePublishesTheScriptsTunnelStoresTheModeAndPlaysTheCues) {
    ConnectionWorld w;
    // A node name set by the script, so that finding it in the state and in the subscription shows
    // it came from this attempt.
    w.attempt->scripts.push_back({.node = "fr2"});
    w.run(w.controller().setMode(VpnMode::gamingFirst));

    const VpnState s = w.state();
    EXPECT_EQ(s.connection, ConnectionStatus::connected);
    EXPECT_EQ(s.node, "fr2");
    ASSERT_TRUE(s.subscription.has_value());
    EXPECT_EQ(s.subscription->node, "fr2");
    EXPECT_TRUE(w.host.running());
    EXPECT_EQ(w.host.startedConfigs().size(), 1u);
    EXPECT_EQ(w.host.stopCauses(), (std::vector<std::string>{"automatic action=1"})) << "the older core, first";
    // The cause is noted directly before the stop it explains, and both come before prepare and
    // start, so the older core has been told to stop before a new one is asked for.
    EXPECT_EQ(w.host.methodsCalled(),
              (std::vector<std::string>{"isOurVpnRunning", "noteStopCause", "stop", "prepare", "start"}))
        << "start-up restore asks first";
    EXPECT_EQ(w.storedSetting("last_mode"), "gaming");
    EXPECT_EQ(w.cues->played(), (std::vector<std::string>{"audio/vpn_connect.mp3"}));
    EXPECT_EQ(w.cues->shown(), (std::vector<std::string>{"VPN подключён"}));
    ASSERT_EQ(w.attempt->seen.size(), 1u);
    EXPECT_EQ(w.attempt->seen[0].phaseAtStart, "fullvpn_path_entered") << "the port reports the request's phase";
}

TEST(AttemptSteps, AFailedRequestStoresNoModeAndPlaysNoCue) {
    // One way to fail: arrange sets up a fresh world before the connect, and stopCauses is the
    // complete list expected afterwards, in order.
    struct Row {
        const char* name;
        std::function<void(ConnectionWorld&)> arrange;
        std::vector<std::string> stopCauses;
    };
    // The causes show how far each attempt got. A failed prepare ends before the older core is
    // stopped, so its list is empty. A failed start or proof adds a second stop with its own
    // cause. A refused permission comes after the first stop but starts nothing, so one entry
    // remains.
    const std::vector<Row> rows = {
        {"the prepare fails",
         [](ConnectionWorld& w) {
             w.attempt->scripts.push_back({.failBeforeStart = std::make_exception_ptr(std::runtime_error("x"))});
         },
         {}},
        {"the start fails",
         [](ConnectionWorld& w) { w.host.start.failure = "no adapter"; },
         {"automatic action=1", "full_start_failed action=1"}},
        {"the proof fails",
         [](ConnectionWorld& w) {
             w.attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead"))});
         },
         {"automatic action=1", "full_datapath_unverified action=1"}},
        {"the permission is refused", [](ConnectionWorld& w) { w.host.prepareAnswer = false; }, {"automatic action=1"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ConnectionWorld w;
        row.arrange(w);
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        EXPECT_NE(w.state().connection, ConnectionStatus::connected);
        EXPECT_EQ(w.host.stopCauses(), row.stopCauses);
        // "<absent>" is what storedSetting gives for a key that was never written, so the failed
        // request did not store even an "off".
        EXPECT_EQ(w.storedSetting("last_mode"), "<absent>");
        EXPECT_TRUE(w.cues->entries.empty());
    }
}

TEST(AttemptSteps, AnAttemptMadeObsoleteWhileItProvesStopsItsOwnCoreAndTheWaitingRequestRuns) {
    ConnectionWorld w;
    // The proof takes 5 s and the off request comes after 2 s, so it lands while the core runs
    // unproven.
    w.attempt->scripts.push_back({.proveTakes = 5s});
    auto first = w.controller().setMode(VpnMode::gamingFirst);
    w.pass(2s);  // the core runs; the proof takes its time
    ASSERT_TRUE(w.host.running());
    // Running the off request also moves the first one along, since both share the virtual clock.
    // The first is waited for afterwards only to see it end.
    w.run(w.controller().setMode(VpnMode::off));
    w.run(std::move(first));

    EXPECT_EQ(w.host.stopCauses(),
              (std::vector<std::string>{"automatic action=1", "automatic action=1", "user action=1"}))
        << "the older core, then its own core once obsolete, then the waiting off";
    EXPECT_TRUE(isInitialState(w.state()));
    EXPECT_FALSE(w.host.running());
    EXPECT_TRUE(w.linesWith("[false_error_state.v1]").empty()) << "superseded is no error";
    EXPECT_EQ(w.storedSetting("last_mode"), "off");
    EXPECT_TRUE(w.cues->played().empty()) << "it never connected";
}

TEST(AttemptSteps, APrepareThatFailsAfterTheAttemptWasMadeObsoleteEndsAsSuperseded) {
    ConnectionWorld w;
    // The failure is due at 5 s and the off request comes at 1 s, so when the exception is raised
    // the attempt is already obsolete.
    w.attempt->scripts.push_back(
        {.prepareTakes = 5s, .failBeforeStart = std::make_exception_ptr(std::runtime_error("fetch cancelled"))});
    auto first = w.controller().setMode(VpnMode::gamingFirst);
    w.pass(1s);
    w.run(w.controller().setMode(VpnMode::off));
    w.run(std::move(first));

    EXPECT_TRUE(w.linesWith("[false_error_state.v1]").empty()) << "the failure of an obsolete attempt is not shown";
    EXPECT_TRUE(isInitialState(w.state()));
    EXPECT_EQ(w.host.stopCauses(), (std::vector<std::string>{"user action=1"})) << "nothing was started";
}

TEST(AttemptSteps, ARunningCheckTheHostCannotAnswerIsLoggedAndCountsAsNotRunning) {
    ConnectionWorld w;
    w.run(w.controller().setMode(VpnMode::gamingFirst));
    ASSERT_EQ(w.state().connection, ConnectionStatus::connected);
    // Set only after the first connect, so the start-up check and that connect get ordinary
    // answers and the bad reply meets the second request alone.
    w.host.valueReplies["isOurVpnRunning"] = engine::Value("yes");  // a reply of the wrong kind
    // Failing before the start leaves the older tunnel untouched, which is what makes the
    // controller ask whether it still runs.
    w.attempt->scripts.push_back({.failBeforeStart = std::make_exception_ptr(std::runtime_error("no configuration"))});
    // The mode asked for is the one already connected; the switch request makes the next setMode a
    // new attempt.
    w.controller().requestLocationSwitch();
    w.run(w.controller().setMode(VpnMode::gamingFirst));

    // The unreadable answer counts as not running, so the screen shows the error and does not go
    // on claiming the earlier connection.
    EXPECT_EQ(w.state().connection, ConnectionStatus::error);
    EXPECT_EQ(w.state().errorMessage, kGenericConnectFailureMessage);
    const std::vector<std::string> failed = w.actionExtras("vpn_running_check_failed");
    ASSERT_EQ(failed.size(), 1u);
    // Only the kind of error and the layout are fixed here; the detail text after them may change.
    EXPECT_TRUE(failed[0].starts_with("err=invalid_argument detail=")) << failed[0];
}

}  // namespace
}  // namespace vx::test
