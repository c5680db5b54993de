/*
 * Makes connection attempts fail at chosen stages in a simulated world and checks what is left:
 * state, text, offered action, stop causes, log lines and sounds. A test queues attempt scripts or
 * changes the host's answers, then runs setMode on the controller; an attempt without a script
 * connects. What the user sees depends on whether a tunnel was running and whether its core had
 * already been stopped. Further tests cover the single retry after a session restore, turning off
 * when the host or the store fails, and the functions that sort failure texts. Failures meant for
 * a second request must be arranged after the first has connected.
 */
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/backend/api_exception.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/connect_failure_tags.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/backend/session_rejected_provider.h"
#include "contract/core_channel.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// Keeps its own copy of the exception and builds the script when the row is arranged. Being a
// template, it stores the concrete type; a parameter of a base type would slice it and lose the
// type the diagnostics report.
template <typename E>
std::function<void(ConnectionWorld&)> failsBeforeStart(E failure) {
    return [failure](ConnectionWorld& w) {
        w.attempt->scripts.push_back({.failBeforeStart = std::make_exception_ptr(failure)});
    };
}

// An empty message means that no text may be shown. stopCauses is compared as a whole, so both
// order and number count. An empty diagnostic asserts that no such line is printed.
struct FailureRow {
    const char* name;
    std::function<void(ConnectionWorld&)> arrange;
    ConnectionStatus connection;
    std::optional<std::string> message;
    VpnErrorAction action;
    std::vector<std::string> stopCauses;
    std::string diagnostic;  // part of the "[false_error_state.v1]" line, when one is printed
};

const std::string kGeneric = kGenericConnectFailureMessage;

TEST(ConnectFailures, EachFailureEndsInItsStateTextActionAndStopCause) {
    // Failures before the start leave no stop cause. The permission rows note "automatic" only,
    // and those that got as far as starting the core add a second cause. ApiException texts such
    // as "HTTP 503" reach the user as they are, while a format, host, core or data-path failure
    // shows the generic text. Missing access, a rejected session, a permission problem and a
    // superseded attempt end disconnected; the other rows end in error.
    const std::vector<FailureRow> rows = {
        {"no usable account id", [](ConnectionWorld& w) { w.settings->entries["vx.chat_id"] = std::string("0"); },
         ConnectionStatus::error, accessCodeMissingMessage(), VpnErrorAction::none, {}, "status=0 cause=n/a tag=access_code_missing"},
        {"an HTTP failure", failsBeforeStart(ApiException("HTTP 503", {.statusCode = 503})), ConnectionStatus::error,
         "HTTP 503", VpnErrorAction::none, {}, "status=503 cause=n/a tag=api_http_error mode=gaming"},
        {"a time-out", failsBeforeStart(ApiException("Сервер не ответил: timeout", {.cause = "timeout"})),
         ConnectionStatus::error, "Сервер не ответил: timeout", VpnErrorAction::none, {},
         "status=null cause=timeout tag=api_network_or_timeout"},
        {"no Full VPN on the account",
         failsBeforeStart(ApiException(kFullVpnUnavailableUserMessage, {.statusCode = 404, .noAccess = true})),
         ConnectionStatus::disconnected, kFullVpnUnavailableUserMessage, VpnErrorAction::none, {},
         "tag=fullvpn_unavailable"},
        {"a session the backend rejects", failsBeforeStart(sessionInvalidException()), ConnectionStatus::disconnected,
         kSignInAgainText, VpnErrorAction::none, {}, "status=401"},
        {"a rate limit without a tunnel", failsBeforeStart(ApiException("Слишком часто", {.statusCode = 429})),
         ConnectionStatus::error, "Слишком часто", VpnErrorAction::none, {}, "status=429"},
        {"a configuration the core cannot run", failsBeforeStart(SingboxFormatException("Unsupported outbound type")),
         ConnectionStatus::error, kGeneric, VpnErrorAction::none, {}, "SingboxFormatException coreStarted=false live=false"},
        {"the host refuses the start",
         [](ConnectionWorld& w) { w.host.start.failure = "wintun.dll missing (required for tun inbound)"; },
         ConnectionStatus::error, kGeneric, VpnErrorAction::none, {"automatic action=1", "full_start_failed action=1"},
         "ChannelCallException coreStarted=false live=false"},
        {"the core never reports running", [](ConnectionWorld& w) { w.host.start.runningAfter = std::nullopt; },
         ConnectionStatus::error, kGeneric, VpnErrorAction::none, {"automatic action=1", "full_start_failed action=1"},
         "VpnCoreException"},
        {"the data path is not proven",
         [](ConnectionWorld& w) {
             // This script fails after the start instead of before it, which is why its row
             // expects a second stop cause and the host no longer running.
             w.attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead path"))});
         },
         ConnectionStatus::error, kGeneric, VpnErrorAction::none,
         {"automatic action=1", "full_datapath_unverified action=1"}, "runtime_error coreStarted=false live=false"},
        {"the VPN permission is refused", [](ConnectionWorld& w) { w.host.prepareAnswer = false; },
         ConnectionStatus::disconnected, kVpnPermissionRefusedMessage, VpnErrorAction::grantVpnPermission,
         {"automatic action=1"}, ""},
        {"the permission request fails",
         [](ConnectionWorld& w) { w.host.errorReplies[std::string(contract::core::kPrepare)] = {"prepare_failed", "no dialog", {}}; },
         ConnectionStatus::disconnected, kVpnPermissionErrorMessage, VpnErrorAction::openVpnSettings,
         {"automatic action=1"}, ""},
        {"superseded with nothing waiting", failsBeforeStart(AttemptSuperseded()), ConnectionStatus::disconnected,
         std::nullopt, VpnErrorAction::none, {}, ""},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new world for each row keeps scripts, host answers and logs apart. It also restarts
        // the action numbering, so each expected stop cause can say action=1.
        ConnectionWorld w;
        row.arrange(w);
        w.run(w.controller().setMode(VpnMode::gamingFirst));

        const VpnState s = w.state();
        EXPECT_EQ(s.connection, row.connection);
        EXPECT_EQ(s.mode, VpnMode::gamingFirst);
        EXPECT_EQ(s.errorMessage, row.message);
        EXPECT_EQ(s.errorAction, row.action);
        EXPECT_EQ(w.host.stopCauses(), row.stopCauses);
        EXPECT_FALSE(w.host.running());
        // Permission problems and a superseded attempt must print no such line. The other rows
        // must print exactly one, and only the listed fragment of it is compared.
        const std::vector<std::string> diagnostics = w.linesWith("[false_error_state.v1] ");
        if (row.diagnostic.empty()) {
            EXPECT_TRUE(diagnostics.empty());
        } else {
            ASSERT_EQ(diagnostics.size(), 1u);
            EXPECT_NE(diagnostics.front().find(row.diagnostic), std::string::npos) << diagnostics.front();
        }
        EXPECT_TRUE(w.cues->entries.empty()) << "nothing was connected, so no disconnect cue";
        // Written once whatever the reason, even for the superseded attempt that shows no text.
        EXPECT_EQ(w.actionExtras("ended_not_connected").size(), 1u);

        // A sign-in ends what reported the account's state, and only that.
        const std::string name = row.name;
        // These strings repeat row names from the table above. Renaming a row there without
        // changing it here would put the row under the wrong expectation.
        const bool ofAccount = name == "no usable account id" || name == "no Full VPN on the account" ||
                               name == "a session the backend rejects";
        w.controller().accountSignedIn();
        // Signing in removes the text of the account rows only. The connection value stays as it
        // was in both cases, so a row in error remains in error.
        EXPECT_EQ(w.state().errorMessage, ofAccount ? std::nullopt : row.message);
        EXPECT_EQ(w.state().connection, row.connection);
    }
}

// The dividing line is whether the old core was stopped. Before that, the tunnel stays connected
// and the failure is only a message, even for missing access, which ends disconnected when no
// tunnel runs. After it, nothing is left to keep, so the state is error and a sound is played.
TEST(ConnectFailures, AFailureOfARunningTunnelsRequestKeepsTheTunnelItCouldNotReplace) {
    struct Row {
        const char* name;
        std::function<void(ConnectionWorld&)> arrange;
        ConnectionStatus connection;
        std::string message;
        bool tunnelRuns;
        bool disconnectCue;
    };
    const std::vector<Row> rows = {
        {"a rate limit while the tunnel runs", failsBeforeStart(ApiException("Слишком часто", {.statusCode = 429})),
         ConnectionStatus::connected, "Слишком часто", true, false},
        {"a failure before the old core was stopped", failsBeforeStart(std::runtime_error("no configuration")),
         ConnectionStatus::connected, kGeneric, true, false},
        {"no access before the old core was stopped",
         failsBeforeStart(ApiException(kFullVpnUnavailableUserMessage, {.noAccess = true})),
         ConnectionStatus::connected, kFullVpnUnavailableUserMessage, true, false},
        {"a failure after the old core was stopped", [](ConnectionWorld& w) { w.host.start.runningAfter = std::nullopt; },
         ConnectionStatus::error, kGeneric, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first request has no script and connects. Its sound is cleared so that the check at
        // the end sees only cues from the second request.
        ConnectionWorld w;
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(w.state().connection, ConnectionStatus::connected);
        w.cues->entries.clear();

        // Arranged only now, because a script or host answer set earlier would have been used up
        // by, or have broken, the first connect.
        row.arrange(w);
        // The second setMode names the mode that is already connected; the location switch is what
        // gives it a reason to run another attempt.
        w.controller().requestLocationSwitch();
        w.run(w.controller().setMode(VpnMode::gamingFirst));

        const VpnState s = w.state();
        EXPECT_EQ(s.connection, row.connection);
        EXPECT_EQ(s.errorMessage, row.message);
        EXPECT_EQ(s.errorAction, VpnErrorAction::none);
        EXPECT_EQ(w.host.running(), row.tunnelRuns);
        // Node and subscription still come from the first connect, so a failed replacement must
        // not wipe them. They are not checked once the tunnel is gone.
        if (row.tunnelRuns) {
            EXPECT_EQ(s.node, "de1") << "the screen shows the tunnel that still runs";
            EXPECT_TRUE(s.subscription.has_value());
        }
        EXPECT_EQ(!w.cues->entries.empty(), row.disconnectCue);
    }
}

TEST(ConnectFailures, ASessionRejectionAsksForANewSignIn) {
    ConnectionWorld w;
    w.attempt->scripts.push_back({.failBeforeStart = std::make_exception_ptr(sessionInvalidException())});
    // Read before the attempt as well, to show that the rejection itself raises the flag and that
    // it was not set from the start.
    EXPECT_FALSE(w.container->read(sessionRejectedProvider));
    w.run(w.controller().setMode(VpnMode::gamingFirst));
    EXPECT_TRUE(w.container->read(sessionRejectedProvider));
}

// Inheriting the world gives the test bodies direct use of attempt, bearer, host and clock, and
// each test gets a fresh one. The tests queue one refusal for the first attempt and a second one
// when the retry has to fail too.
class SessionRestoreRetry : public ::testing::Test, protected ConnectionWorld {
protected:
    // The sessionNotRestored flag marks this as a refusal that may be retried, and it comes before
    // the core starts, so a running tunnel is not touched.
    static AttemptScript refused() {
        return {.failBeforeStart = std::make_exception_ptr(
                    ApiException(kSessionRestoringText, {.cause = "session_not_restored", .sessionNotRestored = true}))};
    }
};

// The restore settles at 3 s, while the wait is still open. Only one refusal is queued, so the
// second attempt finds no script and connects: two attempts in all.
TEST_F(SessionRestoreRetry, ARestoreThatSettlesInTimeRetriesTheConnectOnce) {
    attempt->scripts.push_back(refused());
    const TimerHandle settles = clock->singleShot(3s, [this] { bearer->markRestoreSettled(); });
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 2u);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(linesWith("[session_transport.v4] restore settled after the first refusal; retrying the connect once").size(),
              1u);
    EXPECT_EQ(attempt->seen[1].attemptId, 1) << "the retry belongs to the same request";
}

TEST_F(SessionRestoreRetry, ARetryRefusedTheSameWayEndsDisconnected) {
    // Settled in advance, so the retry has nothing to wait for. Its own refusal then ends the
    // request instead of causing a third attempt.
    bearer->markRestoreSettled();
    attempt->scripts.push_back(refused());
    attempt->scripts.push_back(refused());
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 2u);
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_EQ(state().errorMessage, kSessionRestoringText);

    // One refusal is queued, and its retry runs without a script. Two attempts from the first
    // request and two from this one make four, so the allowance is counted per request and not per
    // session.
    attempt->scripts.push_back(refused());
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 4u) << "the next request gets its own one retry";
}

TEST_F(SessionRestoreRetry, ARefusedRetryOverALiveTunnelKeepsThatTunnelShown) {
    run(controller().setMode(VpnMode::gamingFirst));
    ASSERT_EQ(state().connection, ConnectionStatus::connected);
    bearer->markRestoreSettled();
    attempt->scripts.push_back(refused());
    attempt->scripts.push_back(refused());
    controller().requestLocationSwitch();  // a re-run over the connected tunnel
    run(controller().setMode(VpnMode::gamingFirst));
    // One attempt from the connect that set up the tunnel, then the refused one and its refused
    // retry.
    EXPECT_EQ(attempt->seen.size(), 3u) << "the request and its one retry";
    EXPECT_TRUE(host.running()) << "neither attempt stopped the old core";
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().node, "de1");
    EXPECT_EQ(state().errorMessage, kSessionRestoringText);
    // The whole list of sounds is compared: only the one from the first connect may be there.
    EXPECT_EQ(cues->played(), (std::vector<std::string>{"audio/vpn_connect.mp3"})) << "no disconnect cue";
}

// Nothing settles the bearer, so the controller gives up after four seconds. The total is 5 s, the
// other second being spent outside that wait, and the single attempt shows that no retry was made.
TEST_F(SessionRestoreRetry, ARestoreThatDoesNotSettleWithinFourSecondsIsNotRetried) {
    attempt->scripts.push_back(refused());
    const auto began = clock->monotonicNow();
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 1u);
    EXPECT_EQ(clock->monotonicNow() - began, 1s + 4s);
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_EQ(state().errorMessage, kSessionRestoringText);
}

class Teardown : public ::testing::Test, protected ConnectionWorld {};

TEST_F(Teardown, AStopTheHostCannotDoIsQuietAndTheStateStillTurnsOff) {
    run(controller().setMode(VpnMode::gamingFirst));
    // Both answers are changed after the connect, so they bear on turning off and not on the
    // setup. The stop returns an error and the note is not implemented, yet the state must still
    // reach its initial value and "off" must be stored.
    host.errorReplies[std::string(contract::core::kStop)] = {"stop_failed", "busy", {}};
    host.notImplemented.emplace(contract::core::kNoteStopCause);
    EXPECT_NO_THROW(run(controller().setMode(VpnMode::off)));
    EXPECT_TRUE(isInitialState(state()));
    EXPECT_EQ(actionExtras("teardown_complete").back(), "ms=0 user=true");
    EXPECT_EQ(cues->played().back(), "audio/vpn_disconnect.mp3");
    EXPECT_EQ(storedSetting("last_mode"), "off");
    // Quiet for the user, not for the log.
    const std::vector<std::string> stopFailures = actionExtras("stop_core_failed");
    // The failed stop is logged once, and its detail carries both the code and the message the
    // host replied with, here "stop_failed busy".
    ASSERT_EQ(stopFailures.size(), 1u);
    EXPECT_TRUE(stopFailures[0].starts_with("step=stop err=ChannelCallException detail=")) << stopFailures[0];
    EXPECT_NE(stopFailures[0].find("stop_failed busy"), std::string::npos) << stopFailures[0];
    EXPECT_EQ(linesWith("noteStopCause: not implemented; note dropped").size(), 1u);
}

TEST_F(Teardown, AnOffThatCannotBeStoredFailsItsCaller) {
    run(controller().setMode(VpnMode::gamingFirst));
    // Set after the connect, so the failing write belongs to the request to turn off.
    settings->failWrites = true;
    EXPECT_THROW(run(controller().setMode(VpnMode::off)), std::exception);
    // The logged state is already off when the failure is reported, so the state turns before the
    // mode is stored. The caller still gets the exception, and the in-flight mark and the deadline
    // are cleared, so no request appears to be pending.
    EXPECT_EQ(actionExtras("failed"), (std::vector<std::string>{"mode=off state=off/disconnected"}));
    EXPECT_FALSE(controller().applyInFlight());
    EXPECT_EQ(controller().connectDeadline(), std::nullopt);
    EXPECT_FALSE(host.running()) << "the core was stopped before the store failed";
}

TEST_F(Teardown, APermissionGrantedOnRetryReappliesTheModeBeingConnected) {
    host.prepareAnswer = false;
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(state().errorAction, VpnErrorAction::grantVpnPermission);
    // The refused mode is remembered, because the state ends disconnected while the retry must
    // know what to connect. It is cleared once that retry succeeds.
    EXPECT_EQ(controller().permissionDeniedMode(), VpnMode::gamingFirst);
    EXPECT_EQ(actionExtras("vpn_permission_denied").size(), 1u);

    host.prepareAnswer = true;
    run(controller().retryVpnPermission());
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().errorMessage, std::nullopt);
    EXPECT_EQ(controller().permissionDeniedMode(), std::nullopt);
    EXPECT_FALSE(run(controller().openVpnSettings()));
}

TEST(ConnectFailureTags, TextsToTags) {
    struct Row {
        std::string message;
        std::string tag;
    };
    // The exceptions carry a text and no status or flags, so the tag rests on the wording alone.
    // "http 404" shows that case does not matter. "HTTP502" lacks the space before the number and
    // gets the network tag instead of the HTTP one.
    const std::vector<Row> rows = {
        {kGeneric, "candidate_or_probe_failed"},
        {kFullVpnUnavailableUserMessage, "fullvpn_unavailable"},
        {accessCodeMissingMessage(), "access_code_missing"},
        {"HTTP 502", "api_http_error"},
        {"http 404 from backend", "api_http_error"},
        {"Empty subscription body", "api_empty_body"},
        {"Subscription has unexpected format", "api_parse_format"},
        {"Config did not start with [Interface]", "api_wg_not_ini"},
        {"Connection timed out", "api_network_or_timeout"},
        {"HTTP502", "api_network_or_timeout"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(connectFailureTag(ApiException(row.message)), row.tag) << row.message;
    }
    EXPECT_NE(accessCodeMissingMessage().find("veltrix.app"), std::string::npos);

    // A withdrawn permission is the platform's refusal, so the classification further down records
    // nothing for it. A start that was not confirmed in time and a fatal error reported by the
    // core are recorded, each under its own value.
    EXPECT_TRUE(isPlatformRefusalNotCoreFault("vpncoreexception: vpn permission revoked"));
    EXPECT_TRUE(isPlatformRefusalNotCoreFault("establish() returned null"));
    EXPECT_FALSE(isPlatformRefusalNotCoreFault("vpncoreexception: native reported error"));
    EXPECT_EQ(classifyCoreStartFailure("VpnCoreException: native did not confirm running within 12s"),
              CoreStartFailureRecord::startTimeoutOrCrash);
    EXPECT_EQ(classifyCoreStartFailure("VpnCoreException: VPN permission revoked"), CoreStartFailureRecord::nothing);
    EXPECT_EQ(classifyCoreStartFailure("VpnCoreException: VPN core reported a fatal error"),
              CoreStartFailureRecord::coreCrash);
}

}  // namespace
}  // namespace vx::test
