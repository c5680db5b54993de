/*
 * Checks how the app gets a lost tunnel back and when it must leave one alone. Pure tables cover
 * the watchdog's decision and the lifecycle changes that trigger it; the other tests run the real
 * controller in ConnectionWorld with a fake host, scripted probes and a fake clock. A test raises
 * a host event or scripts an answer, moves the clock with pass, and then reads the state, the log
 * lines and the number of connect attempts. The controller has to finish its start-up read before
 * most of these scenarios begin, and the exact passes matter because they place a step before or
 * after a wait in the recovery.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/recovery/tunnel_survival_watchdog.h"
#include "app/connection/recovery/tunnel_survival_watchdog_host.h"
#include "app/foundation/async/spawn.h"
#include "app/locations/location_controller.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "contract/events_channel.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;
using SysTime = std::chrono::system_clock::time_point;

// Compared whole with the state's error message, so it has to match the app's text to the letter.
constexpr std::string_view kGaveUp = "Соединение не восстановилось. Проверь сеть и подключись заново.";

TEST(ShouldWatchdogReconnect, Table) {
    // A fixed instant instead of the real clock makes the gaps in the table exact, so 4 s and 5 s
    // can be told apart.
    const SysTime now = SysTime(std::chrono::hours(480000));
    struct Case {
        const char* what;
        std::string status;
        std::optional<SysTime> last;
        std::optional<std::string> lastMode;
        ReconnectTrigger trigger;
        bool expected;
    };
    const auto user = ReconnectTrigger::userOpenedApp;
    const auto automatic = ReconnectTrigger::automatic;
    // A missing or "off" stored mode refuses whatever the status, and so does a status of
    // connected or connecting. Otherwise the time since the last reconnect decides: 5 s are enough
    // after the user opened the app, 60 s for an automatic request, both limits included. A time
    // slightly in the future counts as recent, while one 72 h ahead is ignored, or a clock set
    // back would block reconnects for days.
    const std::vector<Case> cases = {
        {"no stored mode", "disconnected", std::nullopt, std::nullopt, user, false},
        {"stored off", "disconnected", std::nullopt, "off", user, false},
        {"stored off with an error", "error", std::nullopt, "off", automatic, false},
        {"connected", "connected", std::nullopt, "gaming", user, false},
        {"connecting", "connecting", std::nullopt, "gaming", user, false},
        {"disconnected, never reconnected", "disconnected", std::nullopt, "gaming", user, true},
        {"reconnecting", "reconnecting", std::nullopt, "vorn", automatic, true},
        {"user 4 s after", "disconnected", now - 4s, "gaming", user, false},
        {"user 5 s after", "disconnected", now - 5s, "gaming", user, true},
        {"automatic 59 s after", "error", now - 59s, "gaming", automatic, false},
        {"automatic 60 s after", "error", now - 60s, "gaming", automatic, true},
        {"a minute ahead counts as too recent", "disconnected", now + 1min, "gaming", user, false},
        {"days ahead: a clock set back, no time", "disconnected", now + std::chrono::hours(72), "gaming", user, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shouldWatchdogReconnect(c.status, c.last, now, c.lastMode, c.trigger), c.expected) << c.what;
    }
    EXPECT_EQ(toString(ReconnectTrigger::userOpenedApp), "ReconnectTrigger.userOpenedApp");
}

TEST(WatchdogLifecycle, OnlyAReturnFromHiddenOrSuspendedIsAResume) {
    using S = AppLifecycleState;
    const auto user = std::optional<ReconnectTrigger>(ReconnectTrigger::userOpenedApp);
    struct Case {
        std::optional<S> before;
        S now;
        std::optional<ReconnectTrigger> expected;
    };
    // An empty "before" is the first state ever reported. It gives no trigger, since nothing shows
    // that the app was hidden before it.
    for (const Case& c : std::vector<Case>{{std::nullopt, S::resumed, std::nullopt},
                                           {S::inactive, S::resumed, std::nullopt},  // a focus change
                                           {S::hidden, S::resumed, user},
                                           {S::paused, S::resumed, user},
                                           {S::detached, S::resumed, user},
                                           {S::resumed, S::inactive, std::nullopt},
                                           {S::resumed, S::hidden, std::nullopt}}) {
        EXPECT_EQ(watchdogTriggerFor(c.before, c.now), c.expected);
    }
    std::vector<ReconnectTrigger> asked;
    // The callback holds a reference to "asked", which is declared first and so outlives the host.
    TunnelSurvivalWatchdogHost host([&](ReconnectTrigger t) { asked.push_back(t); });
    // Of the five changes only the last, from hidden to resumed, asks for a reconnect: the first
    // has no state before it and the return from inactive is only a focus change. Waking the
    // machine then asks with the automatic trigger, which has the longer limit of 60 s.
    host.lifecycleChanged(S::resumed);
    host.lifecycleChanged(S::inactive);
    host.lifecycleChanged(S::resumed);
    host.lifecycleChanged(S::hidden);
    host.lifecycleChanged(S::resumed);
    host.machineWoke();
    EXPECT_EQ(asked, (std::vector<ReconnectTrigger>{ReconnectTrigger::userOpenedApp, ReconnectTrigger::automatic}));
}

// --- Start-up restore -----------------------------------------------------------------------

class Bootstrap : public ::testing::Test, protected ConnectionWorld {
protected:
    std::shared_ptr<UserStorage> storage() { return run(container->future(userStorageProvider)); }
    // Making the controller begins the start-up restore, and the short pass lets it finish. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void start() {
        controller();
        pass(10ms);
        ASSERT_TRUE(controller().bootstrapDone());
    }
};

TEST_F(Bootstrap, TheStoredLastModeBecomesTheBaseMode) {
    struct Case {
        std::optional<std::string> stored;
        VpnMode base;
        VpnMode shown;
    };
    for (const Case& c : std::vector<Case>{{"vorn", VpnMode::gamingFirst, VpnMode::gamingFirst},
                                           {"gaming", VpnMode::gamingFirst, VpnMode::gamingFirst},
                                           {"off", VpnMode::off, VpnMode::off},
                                           {std::nullopt, VpnMode::off, VpnMode::off},
                                           {"nonsense", VpnMode::off, VpnMode::off}}) {
        // The restore runs when a controller is made, so each row needs its own world with the
        // setting in place beforehand. The fixture's own world is not used.
        ConnectionWorld w;
        if (c.stored) w.settings->entries["vx.last_mode"] = *c.stored;
        w.controller();
        w.pass(10ms);
        const std::string what = c.stored.value_or("<none>");
        EXPECT_EQ(w.controller().baseMode(), c.base) << what;
        EXPECT_EQ(w.state().mode, c.shown) << what;
        EXPECT_EQ(w.state().connection, ConnectionStatus::disconnected) << what;
        EXPECT_EQ(w.container->read(restoredBaseModeProvider), c.base) << what;
        EXPECT_TRUE(w.attempt->seen.empty()) << what << ": auto-connect is off";
    }
}

// The store needs 1 s to load, so the user's "off" arrives while the stored "gaming" is still
// unread. The late value must not replace the request, and the restored mode stays empty to show
// that it was not applied.
TEST_F(Bootstrap, AUserRequestBeforeTheReadWins) {
    settings->entries["vx.last_mode"] = std::string("gaming");
    settings->clock = clock;
    settings->loadTakes = 1s;
    run(controller().setMode(VpnMode::off));
    pass(10ms);
    EXPECT_EQ(controller().baseMode(), VpnMode::off);
    EXPECT_EQ(container->read(restoredBaseModeProvider), std::nullopt);
    EXPECT_EQ(state().mode, VpnMode::off);
}

TEST_F(Bootstrap, ATunnelAlreadyRunningIsAskedAboutAndNotAutoConnected) {
    settings->entries["vx.last_mode"] = std::string("gaming");
    settings->entries["vx.auto_connect_on_start_v1"] = true;
    // Both answers are in place before the controller exists, because the restore asks the host
    // while it starts. Auto-connect is switched on so that the empty attempt list shows a decision
    // and not just a setting.
    host.valueReplies["isOurVpnRunning"] = engine::Value(true);
    host.valueReplies["queryVpnState"] = engine::Value(true);
    start();
    EXPECT_EQ(state().connection, ConnectionStatus::reconnecting) << "the ask step shows reconnecting";
    EXPECT_TRUE(attempt->seen.empty()) << "no auto-connect over a running tunnel";
    const auto methods = host.methodsCalled();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "queryVpnState"), methods.end());
}

TEST_F(Bootstrap, AutoConnectRunsOnceAndItsTimeHoldsBackAnEarlyResume) {
    settings->entries["vx.last_mode"] = std::string("gaming");
    settings->entries["vx.auto_connect_on_start_v1"] = true;
    start();
    pass(3s);
    ASSERT_EQ(attempt->seen.size(), 1u);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(actionExtras("autoconnect_fired"), (std::vector<std::string>{"mode=gaming"}));

    run(controller().setMode(VpnMode::off));
    // Puts "gaming" back after the user's off, so the refusal below comes from the time of the
    // auto-connect and not from a stored "off", which would refuse at any time.
    run(storage()->preferences().setLastMode("gaming"));  // as if ended from outside
    EXPECT_FALSE(run(controller().maybeReconnectAfterKill(ReconnectTrigger::userOpenedApp)))
        << "within 5 s of the stored reconnect";
    // After these 5 s the user trigger's limit is met, and the same call that was refused now
    // makes the second attempt.
    pass(5s);
    EXPECT_TRUE(run(controller().maybeReconnectAfterKill(ReconnectTrigger::userOpenedApp)));
    EXPECT_EQ(attempt->seen.size(), 2u);
}

TEST_F(Bootstrap, ADroppedReconnectAnswersFalseAndStoresNoTime) {
    start();
    run(controller().setMode(VpnMode::gamingFirst));
    host.coreExits(1);
    pass(10ms);
    ASSERT_EQ(state().connection, ConnectionStatus::error);
    // A slow stop keeps the first request below in flight, so the second has to wait behind it and
    // the automatic one finds both in its way.
    host.stopReplyAfter = 2s;
    spawn(controller().setMode(VpnMode::off), "test");          // the user's request in flight...
    spawn(controller().setMode(VpnMode::gamingFirst), "test");  // ...and one waiting behind it
    EXPECT_FALSE(run(controller().maybeReconnectAfterKill(ReconnectTrigger::automatic)))
        << "an automatic request never displaces the user's";
    // A request that was dropped must leave no time behind, or it would hold back the next real
    // reconnect as too recent.
    EXPECT_EQ(settings->entries.count("vx.last_watchdog_reconnect_epoch_ms"), 0u);
    pass(8s);
    // The first connect and the user's waiting one make two; a third would mean that the automatic
    // request had been queued after all.
    EXPECT_EQ(attempt->seen.size(), 2u) << "the user's waiting request ran";
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
}

// --- Core events, session truth and recovery ------------------------------------------------

class Recovery : public ::testing::Test, protected ConnectionWorld {
protected:
    // Brings the world to connected and then clears the log and the probe count, so the tests
    // count only what follows. The attempt and start counters are not cleared: there the first
    // connect still counts as one.
    void connect() {
        controller();
        pass(10ms);
        run(controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
        log.clear();
        probe->verifyCalls = 0;
    }
    std::size_t starts() const { return host.startedConfigs().size(); }
    // Changes only what the host answers when asked. No event is raised, so the controller learns
    // of the loss at its next check.
    void coreGone() { host.valueReplies["isOurVpnRunning"] = engine::Value(false); }
    void coreBack() { host.valueReplies.erase("isOurVpnRunning"); }
};

TEST_F(Recovery, NetworkLostWithAPassingProbeStaysConnectedAndClearsTheError) {
    connect();
    host.networkChanged(false);  // "state query" while the core runs
    // The 5 s and the 3 s that follow lie on either side of the first check at 6 s, which proves
    // both that it waits and that it then runs once.
    pass(5s);
    EXPECT_EQ(probe->verifyCalls, 0) << "the first check waits 6 s";
    pass(3s);
    EXPECT_EQ(probe->verifyCalls, 1);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_EQ(starts(), 1u) << "no reconnect";
    EXPECT_EQ(linesWith("[net_recovery.v5] datapath verified alive before attempt 1 - NOT tearing it down").size(), 1u);
    EXPECT_FALSE(controller().recoveryInFlight());
}

TEST_F(Recovery, ACoreGoneReconnectsWithTheRecoveryCause) {
    connect();
    coreGone();
    host.raise(contract::events::kNetworkLost, contract::events::kStateQueryMessage);
    // Reaches the first check, which finds no core and skips the probe. The extra 10 ms let the
    // reconnect begin, so that connecting can be seen before it completes.
    pass(6s);
    pass(10ms);
    EXPECT_EQ(linesWith("[win_health_log.v1] core not running - recovery may proceed").size(), 1u);
    EXPECT_EQ(state().connection, ConnectionStatus::connecting);
    // The new tunnel has to find its core running again, so the scripted "no" is removed before
    // the connect goes on.
    coreBack();
    pass(5s);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(starts(), 2u);
    const auto causes = host.stopCauses();
    // The cause is handed to the host along with the stop, so its records can tell a stop made by
    // recovery from one made by the user.
    EXPECT_NE(std::find(causes.begin(), causes.end(), "recovery action=1"), causes.end());
    EXPECT_EQ(linesWith("[net_recovery.v1] RECOVERED after attempt 1").size(), 1u);
}

TEST_F(Recovery, ACoreExitShowsTheErrorThenReconnects) {
    connect();
    host.coreExits(1);
    pass(10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(state().errorMessage, "sing-box exited code=1");
    EXPECT_EQ(cues->played().back(), "audio/vpn_disconnect.mp3");
    pass(10s);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(starts(), 2u);
    // The exit changes the state that is shown but not the base mode, which is the mode the
    // recovery has to bring back.
    EXPECT_EQ(controller().baseMode(), VpnMode::gamingFirst);
}

TEST_F(Recovery, FourFailedAttemptsEndWithTheFinalText) {
    connect();
    coreGone();
    // Each later connect now fails before a core is started, so the recovery uses up its attempts.
    attempt->fallback.failBeforeStart = std::make_exception_ptr(std::runtime_error("no door"));
    host.raise(contract::events::kNetworkLost, "");  // not a state query: shown as reconnecting
    pass(10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::reconnecting);
    host.raise(contract::events::kNetworkRestored, "physical network changed");
    // The waits before the four attempts are 6, 15, 30 and 60 s, 111 s in all; the last 20 s leave
    // room for the attempts themselves and for the recovery to end.
    pass(6s + 15s + 30s + 60s + 20s);
    EXPECT_EQ(attempt->seen.size(), 5u) << "the first connect and four attempts";
    EXPECT_EQ(linesWith("ATTEMPT 4").size(), 1u);
    EXPECT_FALSE(controller().recoveryInFlight());
    // Each failed attempt leaves its own state; the final text comes only over reconnecting.
    EXPECT_NE(state().errorMessage, std::string(kGaveUp));

    // The same, with every attempt's failure leaving the status reconnecting.
    ConnectionWorld w;
    w.controller();
    w.pass(10ms);
    w.run(w.controller().setMode(VpnMode::gamingFirst));
    w.host.valueReplies["isOurVpnRunning"] = engine::Value(false);
    w.host.valueReplies["noteStopCause"] = engine::Value();
    // Here the connect script is left alone and the refused stop makes the attempts fail. The
    // status then stays reconnecting, which the final text needs in order to be shown.
    w.host.errorReplies["stop"] = engine::MethodError{"stop_failed", "cannot stop", engine::Value()};
    w.host.raise(contract::events::kNetworkLost, "");
    w.host.raise(contract::events::kNetworkRestored, "");
    w.pass(6s + 15s + 30s + 60s + 5s);
    EXPECT_EQ(w.state().connection, ConnectionStatus::error);
    EXPECT_EQ(w.state().errorMessage, std::string(kGaveUp));
}

TEST_F(Recovery, AUserPressDuringAPauseCancelsTheRecovery) {
    connect();
    host.raise(contract::events::kNetworkLost, "");
    host.raise(contract::events::kNetworkRestored, "");
    pass(10ms);
    ASSERT_TRUE(controller().recoveryInFlight());
    pass(2s);
    // The first connect was generation 1, and this press makes it 2. The recovery took its number
    // before the pause, so on waking it sees that it is out of date, which the log shows as "gen=1
    // now=2".
    run(controller().setMode(VpnMode::gamingFirst));  // the user's own reconnect
    // 2 s have gone by already, so this runs well past the first check at 6 s. The single END line
    // and the absence of any ATTEMPT show that the recovery ended without touching the new tunnel.
    pass(10s);
    EXPECT_EQ(actionExtras("cancelled").size(), 1u);
    EXPECT_NE(actionExtras("cancelled")[0].find("what=recovery gen=1 now=2"), std::string::npos);
    EXPECT_EQ(linesWith("[net_recovery.v1] END gen=1 state=connected").size(), 1u);
    EXPECT_EQ(linesWith("ATTEMPT").size(), 0u);
}

TEST_F(Recovery, ANewerAutomaticRequestMakesTheRecoveryStandDown) {
    connect();
    coreGone();
    host.raise(contract::events::kNetworkLost, "");
    host.raise(contract::events::kNetworkRestored, "");
    pass(2s);
    ASSERT_TRUE(controller().recoveryInFlight());
    coreBack();
    // The watchdog's reconnect is automatic: the user's generation stays, the request is newer.
    EXPECT_TRUE(run(controller().maybeReconnectAfterKill(ReconnectTrigger::userOpenedApp)));
    // The recovery wakes at 6 s, 4 s into this pass. Comparing user generations alone would not
    // stop it, since an automatic reconnect leaves that number as it was; it has to notice the
    // newer request as well.
    pass(6s);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(linesWith("ATTEMPT").size(), 0u) << "the watchdog's tunnel is not torn down";
    EXPECT_EQ(linesWith("[net_recovery.v5] a newer request is under way - standing down").size(), 1u);
    EXPECT_EQ(attempt->seen.size(), 2u);
}

TEST(SurvivalLoop, ARequestDuringThePauseEndsTheLoopBeforeItsNextRound) {
    enum class During { locationSwitch, userReconnect, turnOff };
    struct Case {
        const char* name;
        During request;
    };
    const std::vector<Case> cases = {
        {"a location switch", During::locationSwitch},
        {"the user's own reconnect", During::userReconnect},
        {"turning the VPN off", During::turnOff},
    };
    for (const Case& c : cases) {
        ConnectionWorld w;
        const VpnLocationCatalog catalog{
            .locations = {{"de-fra", "DE", "Frankfurt", true, true}, {"fi-hel", "FI", "Helsinki", true, false}},
            .fetchedAt = w.clock->utcNow()};
        // The catalog is stored before the controller is made, so that both locations are known by
        // the time the switch to "fi-hel" is asked for.
        w.settings->entries["vx.fullvpn_location_catalog_v2"] = catalog.encode();
        w.controller();
        w.pass(10ms);
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(w.state().connection, ConnectionStatus::connected) << c.name;
        // The first survival round (6 s after the event) fails after 1 s; its 3 s pause follows.
        w.probe->results.push_back(ScriptedTunnelProbe::failing());
        w.probe->durations.push_back(1s);
        w.host.networkChanged(false);
        // 6 s of waiting and 1 s of failing probe end at 7 s, so this stops 1 s into the 3 s
        // pause, with the next round due at 10 s.
        w.pass(6s + 1s + 1s);
        ASSERT_EQ(w.linesWith("probe failed n=1").size(), 1u) << c.name;
        // Counted during the pause, after the connect and the failed round, so any later increase
        // comes from a round that should not have run.
        const int rounds = w.probe->verifyCalls;
        switch (c.request) {
            case During::locationSwitch:
                w.run(w.container->controller(locationControllerProvider).choose(std::string("fi-hel")));
                w.run(w.controller().applyFullVpnLocationChoice());
                break;
            case During::userReconnect:
                w.run(w.controller().setMode(VpnMode::gamingFirst));
                break;
            case During::turnOff:
                w.run(w.controller().setMode(VpnMode::off));
                break;
        }
        // Moves from about 8 s to 12 s. A loop still alive would have probed at 10 s, while a
        // recovery begun by the new request waits 6 s and could not probe before 14 s.
        w.pass(4s);  // past the end of the pause, before any later recovery's first round
        EXPECT_EQ(w.probe->verifyCalls, rounds) << c.name << ": no round against the newer request's tunnel";
        EXPECT_TRUE(w.linesWith("answered after").empty()) << c.name;
        EXPECT_TRUE(w.linesWith("core not running - recovery may proceed").empty()) << c.name;
        EXPECT_TRUE(w.linesWith("ATTEMPT").empty()) << c.name;
        // Exactly one END for generation 1 shows that the old recovery closed itself, and did so
        // once, instead of just falling silent.
        EXPECT_EQ(w.linesWith("[net_recovery.v1] END gen=1 ").size(), 1u) << c.name << ": the loop's recovery ended";
    }
}

TEST_F(Recovery, SurvivalRoundsAreCondemnedOnlyAfterThreeFailuresAndThirtySeconds) {
    struct Case {
        std::vector<Clock::Duration> probeTimes;  // how long each failing probe takes
        int roundsExpected;
    };
    // Probes that never answer end each 8 s round: failures at 8 s, 19 s and 30 s, condemned on
    // the third. Quicker refusals fail at 7 s, 17 s and 27 s: a fourth round follows, which passes.
    for (const Case& c : std::vector<Case>{{{20s, 20s, 20s}, 3}, {{7s, 7s, 7s}, 4}}) {
        ConnectionWorld w;
        w.controller();
        w.pass(10ms);
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        // Results and durations are separate queues read in step, so each failing result is given
        // its own time.
        for (const auto t : c.probeTimes) {
            w.probe->results.push_back(ScriptedTunnelProbe::failing());
            w.probe->durations.push_back(t);
        }
        const int before = w.probe->verifyCalls;
        w.host.networkChanged(false);
        // 6 s lead up to the first round, and 40 s cover the longer of the two courses, whose
        // fourth round answers at 31 s.
        w.pass(6s + 40s);
        EXPECT_EQ(w.probe->verifyCalls - before, c.roundsExpected);
        const bool condemned = c.roundsExpected == 3;
        EXPECT_EQ(w.linesWith("3 probes failed over 30s - recovery may proceed").size(), condemned ? 1u : 0u);
        EXPECT_EQ(w.linesWith("ATTEMPT 1").size(), condemned ? 1u : 0u);
        EXPECT_EQ(w.linesWith("answered after 3 failed probe(s) over 31s - the tunnel stays").size(),
                  condemned ? 0u : 1u);
        // A second failure at 17 s belongs to the quick refusals; rounds cut off by their budget
        // log theirs at 19 s.
        EXPECT_EQ(w.linesWith("probe failed n=2 at 17s route=timeout path=ok").size(), condemned ? 0u : 1u);
    }
}

TEST_F(Recovery, ATunnelThatCarriesWithoutAnExitCheckStaysUnverifiedAndIsNotedOnce) {
    connect();
    // Two such results for two checks: the first must mark the traffic as unverified, and the
    // second must not write the note again.
    probe->results.push_back(ScriptedTunnelProbe::unverifiedExit());
    probe->results.push_back(ScriptedTunnelProbe::unverifiedExit());
    pass(15s + 6s + 1s);  // the health tick's routine check
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_TRUE(state().trafficUnverified);
    pass(15s);
    const auto noted = linesWith("exit check unavailable");
    EXPECT_EQ(noted.size(), 1u);
    EXPECT_EQ(starts(), 1u);
    // The scripted results are used up by now, so the probe passes again, which clears the mark
    // and logs that the re-check is lifted.
    pass(15s);  // a round that passes again
    EXPECT_FALSE(state().trafficUnverified);
    EXPECT_EQ(linesWith("exit verified again - the re-check is lifted").size(), 1u);
}

TEST_F(Recovery, TheHealthTickStartsNoSecondRecovery) {
    connect();
    probe->takes = 7s;  // with the two core checks, the routine check outlasts the next tick
    probe->results = {ScriptedTunnelProbe::failing(), ScriptedTunnelProbe::failing()};
    // Runs to 31 s, just past the second tick at 30 s, while the check started by the first one is
    // still busy. A second START line would mean that two recoveries were working on the same
    // tunnel.
    pass(15s + 6s + 10s);
    EXPECT_EQ(linesWith("[net_recovery.v1] START").size(), 1u);
    pass(20s);
    EXPECT_EQ(linesWith("[net_recovery.v1] END").size(), 1u);
}

// One session goes through the events in order, so each step relies on the state the one before it
// left. The same event can mean different things: networkRestored starts nothing while connected
// but leads to a check while reconnecting, and an error is ignored while reconnecting but shown
// while connected.
TEST_F(Recovery, CoreEventTable) {
    connect();
    host.raise(contract::events::kNetworkRestored, "physical network changed");
    host.raise(contract::events::kVerifying, "");
    pass(10ms);
    EXPECT_FALSE(controller().recoveryInFlight()) << "networkRestored while connected starts nothing";
    EXPECT_TRUE(state().trafficUnverified);
    host.raise(contract::events::kRunning, "traffic answered");
    pass(10ms);
    EXPECT_FALSE(state().trafficUnverified);

    host.raise(contract::events::kNetworkLost, "");
    pass(10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::reconnecting);
    // Taken after the change to reconnecting, so the ignored error must leave the count as it is
    // and the later real one must raise it by exactly one.
    const std::size_t cuesBefore = cues->played().size();
    host.raise(contract::events::kError, "ignored while reconnecting");
    pass(10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::reconnecting);
    EXPECT_EQ(cues->played().size(), cuesBefore);
    host.raise(contract::events::kNetworkRestored, "");
    pass(8s);  // the passing check publishes connected again
    ASSERT_EQ(state().connection, ConnectionStatus::connected);

    // With no message in the event the state gets the general text "Core error" and not an empty
    // one.
    host.raise(contract::events::kError, "");
    pass(10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(state().errorMessage, "Core error");
    EXPECT_EQ(cues->played().size(), cuesBefore + 1);
}

TEST_F(Recovery, TheTruthCheck) {
    connect();
    coreGone();
    run(controller().reconcileWithNativeSession(true));
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected) << "connected with no session";
    // The one sound is from the connect itself; the correction to disconnected added none.
    EXPECT_EQ(cues->played().size(), 1u) << "corrected without cues";

    // Within 8 s of a user stop a session still present is not re-attached.
    coreBack();
    run(controller().setMode(VpnMode::gamingFirst));
    run(controller().setMode(VpnMode::off));
    host.valueReplies["isOurVpnRunning"] = engine::Value(true);
    // 7 s after the stop is still inside the 8 s. A session that is only slow to go away must not
    // bring back a tunnel the user has just turned off.
    pass(7s);
    run(controller().reconcileWithNativeSession(true));
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_EQ(linesWith("ms after a user stop - not re-attaching").size(), 1u);

    // Later it is: the ask step, and a host that says no shows disconnected at once.
    pass(2s);
    host.valueReplies["queryVpnState"] = engine::Value(false);
    // The time since the stop is now 9 s, so the session is asked about. The service's "no"
    // outweighs the host's report that a session is running.
    run(controller().reconcileWithNativeSession(true));
    EXPECT_EQ(linesWith("a live VPN session we were not showing - asking the service").size(), 1u);
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);

    // A host that says yes and then loses the session within 4 s: disconnected after 4 s.
    host.valueReplies["queryVpnState"] = engine::Value(true);
    run(controller().reconcileWithNativeSession(true));
    EXPECT_EQ(state().connection, ConnectionStatus::reconnecting);
    // The loss comes without an event, after the service has already said yes. Only the
    // controller's own limit of 4 s can end the reconnecting state, and the extra 10 ms below
    // carry the clock past it.
    host.valueReplies["isOurVpnRunning"] = engine::Value(false);
    pass(4s + 10ms);
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_EQ(linesWith("asked, and the service went away without a state - showing disconnected").size(), 1u);
}

}  // namespace
}  // namespace vx::test
