// One probe round over the real core client and the fake host, with scripted probes and checks.
#include <gtest/gtest.h>

#include "app/connection/probes/probe_round.h"
#include "app/core_client/vpn_core.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// A probe with a scripted result that waits on the fake clock for the shorter of its own time and
// the budget. Running out of budget does not change the result: with 5 s to take and a budget of 2
// s it returns the same answer after 2 s.
struct TimedProbe final : TunnelProbe {
    TimedProbe(std::shared_ptr<Clock> c, TunnelProbeResult r, Duration t) : clock(std::move(c)), result(std::move(r)), takes(t) {}
    QCoro::Task<TunnelProbeResult> verify(Duration budget) override {
        co_await clock->sleep(std::min(budget, takes));
        co_return result;
    }
    std::shared_ptr<Clock> clock;
    TunnelProbeResult result;
    Duration takes;
};

// Answers at once with the same result on each call and ignores the budget, so the path check adds
// no time to a round.
struct FixedChecks final : PathChecks {
    explicit FixedChecks(PathCheckResult r) : result(std::move(r)) {}
    QCoro::Task<PathCheckResult> check(Duration) override { co_return result; }
    PathCheckResult result;
};

class ProbeRoundTest : public ::testing::Test, protected ConnectionWorld {
protected:
    // Runs one complete round on a newly built ProbeRound. Events and notes are collected in the
    // fixture and pile up from round to round, so the tests look at the last entry.
    ProbeRoundResult round(TunnelProbeResult route, Clock::Duration takes, PathCheckResult path = {},
                           std::optional<std::string> exit = "127.0.0.1", Clock::Duration budget = 3s,
                           Clock::Duration livenessTakes = 10ms) {
        // Liveness passes in each round here, so the outcomes differ by the route result, the path
        // result, the expected exit and whether a core is running.
        const TunnelProbeResult liveness{.passed = true, .reason = "http_200"};
        ProbeRound probeRound({
            .clock = clock,
            .core = container->read(vpnCoreProvider),
            .liveness = std::make_shared<TimedProbe>(clock, liveness, livenessTakes),
            .routeProbes = [this, route, takes](std::optional<std::string>) -> std::shared_ptr<TunnelProbe> {
                // The expected exit handed to the factory is ignored; the scripted route result
                // alone decides what the probe says.
                return std::make_shared<TimedProbe>(clock, route, takes);
            },
            .pathChecks = std::make_shared<FixedChecks>(std::move(path)),
        });
        ProbeRoundSink sink{.event = [this](std::string_view name, std::string extra) {
                                events.push_back(std::string(name) + " " + extra);
                            },
                            .healthNote = [this](std::string text) { notes.push_back(std::move(text)); }};
        // The round is driven to its end before this returns, so the local probeRound and the
        // sink's captures stay valid while they are in use.
        return run(probeRound.run(budget, std::move(exit), std::move(sink)));
    }
    std::vector<std::string> events;
    std::vector<std::string> notes;
};

const TunnelProbeResult kVerified{.passed = true, .reason = "echo_127.0.0.1", .echo = true, .exitVerified = true};

// The order matters: the first round must come before setMode, because it needs a world with no
// core. The later rounds share the one core started after it.
TEST_F(ProbeRoundTest, RoundsJudgeCoreProbeAndPath) {
    EXPECT_EQ(round(kVerified, 100ms).note, "core_absent") << "no core running yet";
    run(controller().setMode(VpnMode::gamingFirst));
    ASSERT_TRUE(host.running());

    const ProbeRoundResult passed = round(kVerified, 100ms);
    EXPECT_TRUE(passed.passed);
    EXPECT_EQ(passed.note, "route=echo_127.0.0.1 path=ok");
    EXPECT_EQ(events.back(), "probe_evidence passed=true exit_verified=true verification_unavailable=false");

    // A probe that answers only as the budget ends still counts: the last core-alive check has
    // its own floor.
    const ProbeRoundResult late = round(kVerified, 0ms, {}, std::nullopt, 2s, 2s);
    EXPECT_TRUE(late.passed) << late.note;
    EXPECT_EQ(late.note.find("core_gone"), std::string::npos);

    // The route is fully verified here, yet the round fails: a path failure is enough by itself,
    // and the note still carries both results.
    const ProbeRoundResult dnsFailed = round(kVerified, 100ms, {.failure = "dns_timeout"});
    EXPECT_FALSE(dnsFailed.passed);
    EXPECT_EQ(dnsFailed.note, "route=echo_127.0.0.1 path=dns_timeout");

    // A path note, unlike a path failure, leaves the round passed. It shows up in the health note
    // and at the end of the round's text.
    const ProbeRoundResult viaFallback = round(kVerified, 100ms, {.note = "fallback_answered_first"});
    EXPECT_TRUE(viaFallback.passed);
    EXPECT_EQ(notes.back(), "names via fallback route=echo_127.0.0.1 path=ok note=fallback_answered_first");

    // An echo without a source cannot tell which exit was used. The round does not pass, but it is
    // marked as carrying traffic so that it can be told from a dead tunnel, and the reason is
    // reported under a common name.
    const ProbeRoundResult unverifiable = round(TunnelProbeResult{.reason = "echo_no_source"}, 100ms);
    EXPECT_FALSE(unverifiable.passed);
    EXPECT_TRUE(unverifiable.verificationUnavailable);
    EXPECT_TRUE(unverifiable.carriesWithoutExitCheck);
    EXPECT_EQ(unverifiable.note, "route=route_verification_unavailable path=ok");

    // The route result is a failure, but with no exit to compare against it does not count and the
    // passing liveness probe decides.
    const ProbeRoundResult noExit = round(TunnelProbeResult{.reason = "echo_wrong_exit"}, 100ms, {}, std::nullopt);
    EXPECT_TRUE(noExit.passed) << "without an expected exit the liveness path proves the tunnel";
}

}  // namespace
}  // namespace vx::test

namespace vx::test {
namespace {

class DnsPolicyCheckTest : public ::testing::Test, protected ConnectionWorld {};

TEST_F(DnsPolicyCheckTest, ThreeSecondsAfterConnectedTheDnsRuleMayAddANotice) {
    struct Case {
        std::string rule;
        std::optional<std::string> notice;
    };
    const std::vector<Case> cases = {
        {"installed", std::nullopt},
        {"policy_managed", "Подключено. DNS этого ПК задаёт групповая политика Windows, поэтому повторное открытие "
                           "сайтов может задерживаться до 11 секунд."},
        {"no_tunnel_dns", "Подключено, но настроить DNS Windows для туннеля не удалось: повторное открытие сайтов "
                          "может задерживаться до 11 секунд. Переподключитесь."},
    };
    for (const Case& c : cases) {
        host.dnsRuleWhenRunning = c.rule;
        run(controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
        // 2.9 s is just short of the check and the next 0.2 s carries the clock past 3 s, so the
        // two expectations stand on either side of it.
        pass(2900ms);
        EXPECT_FALSE(state().errorMessage) << c.rule;
        pass(200ms);
        EXPECT_EQ(state().errorMessage, c.notice) << c.rule;
        EXPECT_EQ(state().connection, ConnectionStatus::connected) << c.rule;
        EXPECT_FALSE(linesWith("[win_dns_nrpt.v1] Windows DNS rule: " + c.rule).empty());
        // The rows share one world. Turning off here makes the next row's connect a new session
        // with its own check, and that row's look at 2.9 s also shows that the old notice is gone.
        run(controller().setMode(VpnMode::off));
    }
    // Gone from connected before the check fires: nothing is published.
    host.dnsRuleWhenRunning = "failed";
    // Off follows at once, so the 4 s below run past the time of the check with nothing connected.
    run(controller().setMode(VpnMode::gamingFirst));
    run(controller().setMode(VpnMode::off));
    pass(4s);
    EXPECT_FALSE(state().errorMessage);
}

}  // namespace
}  // namespace vx::test
