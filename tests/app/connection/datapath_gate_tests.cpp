// The data-path gate on the virtual clock with scripted probe rounds.
#include <gtest/gtest.h>

#include <deque>

#include "app/connection/probes/datapath_gate.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/virtual_clock.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The defaults describe a failed round of 100 ms. The fixture falls back to them when a script
// runs out, so a gate that asks for more rounds than were scripted keeps seeing failures.
struct ScriptedRound {
    Clock::Duration takes = 100ms;
    bool passed = false;
    bool unavailable = false;
};

// Plays scripted rounds to a real gate on virtual time, which lets the tests name the exact
// millisecond at which each round starts. The clock is not reset between the cases of a table;
// prove takes a new starting point instead.
class DatapathGateTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Empty means no deadline. The gate gets it through a callback and not as a value, so a test
    // sets it before calling prove.
    std::optional<DatapathGate::TimePoint> deadline;
    std::deque<ScriptedRound> rounds;
    std::vector<std::int64_t> startedAtMs;  // when each round began, from the gate's start
    std::vector<std::string> events;
    LogCapture log;

    // The start is noted and the script entry taken before the sleep, so the order of rounds is
    // fixed as they begin. The budget is ignored: a scripted round lasts its own time even if that
    // carries it past the gate's end.
    QCoro::Task<ProbeRoundResult> round(Clock::Duration) {
        startedAtMs.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock->monotonicNow() - start).count());
        const ScriptedRound next = rounds.empty() ? ScriptedRound{} : rounds.front();
        if (!rounds.empty()) rounds.pop_front();
        co_await clock->sleep(next.takes);
        co_return ProbeRoundResult{.passed = next.passed, .verificationUnavailable = next.unavailable};
    }

    DatapathVerdict prove(Clock::Duration ceiling = DatapathGate::kDefaultCeiling, CancellationToken lifetime = {}) {
        // Taken before the gate runs, so the first round is recorded at 0 whatever the clock has
        // reached in earlier cases.
        start = clock->monotonicNow();
        DatapathGate gate({
            .clock = clock,
            .deadline = [this] { return deadline; },
            .round = [this](Clock::Duration budget) { return round(budget); },
            .event = [this](std::string_view name, std::string) { events.emplace_back(name); },
            .stillWanted = {},
            .lifetime = std::move(lifetime),
        });
        return syncWait(*clock, gate.prove(ceiling));
    }

    std::chrono::steady_clock::time_point start;
};

ScriptedRound pass(Clock::Duration takes = 100ms) { return {takes, true, false}; }
ScriptedRound fail(Clock::Duration takes = 100ms) { return {takes, false, false}; }
ScriptedRound unavailable() { return {100ms, false, true}; }

TEST_F(DatapathGateTest, RoundSequencesAndTheirVerdicts) {
    struct Case {
        std::string name;
        std::vector<ScriptedRound> script;
        Clock::Duration ceiling;
        DatapathVerdict verdict;
        std::vector<std::int64_t> startedAtMs;
    };
    // A failed round is followed by a pause of 400 ms: 100 ms rounds start at 0 and 500, 500 ms
    // rounds at 0, 900 and 1800. A pass is followed by the next round at once, as with 1000 and
    // 1100. With 1200 ms the third failure ends at 1100 and no further round fits. In the last
    // case the pass ends at 2300, beyond the 2 s ceiling, so the second pass it needs cannot
    // follow.
    const std::vector<Case> cases = {
        {"one pass proves", {pass()}, 20s, DatapathVerdict::proven, {0}},
        // After a failure two passes in a row are needed; the second follows at once.
        {"fail fail pass pass", {fail(), fail(), pass(), pass()}, 20s, DatapathVerdict::proven, {0, 500, 1000, 1100}},
        {"a failure between passes starts over", {fail(), pass(), fail(), pass(), pass()}, 20s, DatapathVerdict::proven,
         {0, 500, 600, 1100, 1200}},
        {"three failures in a long enough budget", {fail(), fail(), fail()}, 1200ms, DatapathVerdict::dead, {0, 500, 1000}},
        {"verification unavailable is never dead", {unavailable(), unavailable(), unavailable()}, 1200ms,
         DatapathVerdict::unverified, {0, 500, 1000}},
        {"two failures are too few", {fail(), fail()}, 700ms, DatapathVerdict::unverified, {0, 500}},
        // The pass that lands at the gate's end: something carried, so not dead.
        {"a pass at the end is unverified", {fail(500ms), fail(500ms), pass(500ms)}, 2s, DatapathVerdict::unverified,
         {0, 900, 1800}},
    };
    for (const Case& c : cases) {
        rounds.assign(c.script.begin(), c.script.end());
        startedAtMs.clear();
        EXPECT_EQ(verdictText(prove(c.ceiling)), verdictText(c.verdict)) << c.name;
        EXPECT_EQ(startedAtMs, c.startedAtMs) << c.name;
    }
}

// An owner that goes (the application ending) ends the pause after a failed round at once: no
// coroutine is left waiting on a timer that will never fire.
TEST_F(DatapathGateTest, ACancelledLifetimeEndsThePauseAtOnce) {
    struct Case {
        std::string name;
        Clock::Duration cancelAt;
        std::vector<std::int64_t> startedAtMs;
        Clock::Duration endsAt;
    };
    // Cancelling does not cut a round short: at 50 ms the round still runs to 100 ms, and only the
    // pause after it is skipped. At 300 ms the first pause (100 to 500) is open, and at 700 ms the
    // second one (600 to 1000), so both end at the moment of cancelling.
    const std::vector<Case> cases = {
        {"during the first pause", 300ms, {0}, 300ms},
        {"during a round, before its pause", 50ms, {0}, 100ms},
        {"during the second pause", 700ms, {0, 500}, 700ms},
    };
    for (const Case& c : cases) {
        // Two passes are left in the script, so a gate that ignored the cancelled lifetime would
        // end up proven and not unverified.
        rounds.assign({fail(), fail(), pass(), pass()});
        startedAtMs.clear();
        CancellationSource owner;
        const TimerHandle ends = clock->singleShot(c.cancelAt, [&owner] { owner.cancel(); });
        const auto began = clock->monotonicNow();
        EXPECT_EQ(verdictText(prove(20s, owner.token())), verdictText(DatapathVerdict::unverified)) << c.name;
        EXPECT_EQ(clock->monotonicNow() - began, c.endsAt) << c.name;
        EXPECT_EQ(startedAtMs, c.startedAtMs) << c.name;
    }
}

TEST_F(DatapathGateTest, TheGateKeepsTheLastThreeSecondsOfTheDeadline) {
    const auto now = clock->monotonicNow();
    struct Case {
        std::optional<Clock::Duration> deadlineIn;
        Clock::Duration cap;
        Clock::Duration budget;
    };
    // The budget is the time to the deadline less 3 s, limited by the cap: 4.5 s gives 1.5 s, and
    // 10 s would give 7 s but the cap holds it at 6 s. With 4 s the remaining second is answered
    // as 0, so a small rest counts as none. A deadline already past gives 0 and not a negative
    // value.
    const std::vector<Case> cases = {
        {std::nullopt, 20s, 20s}, {4s, 20s, 0s}, {4500ms, 20s, 1500ms}, {10s, 6s, 6s}, {6s, 20s, 3s}, {-1s, 20s, 0s},
    };
    for (const Case& c : cases) {
        const std::optional<DatapathGate::TimePoint> at =
            c.deadlineIn ? std::optional<DatapathGate::TimePoint>(now + *c.deadlineIn) : std::nullopt;
        EXPECT_EQ(DatapathGate::gateBudget(c.cap, at, now), c.budget);
    }
    deadline = now + 4s;
    // This pass would prove the path if it ran. The empty list of starts shows that the budget is
    // checked before the first round.
    rounds = {pass()};
    EXPECT_EQ(prove(), DatapathVerdict::unverified);
    EXPECT_TRUE(startedAtMs.empty()) << "no budget, no probing";
    EXPECT_TRUE(log.contains("[connect_budget.v1] gaming: no budget left to prove the datapath - unverified"));
    // Rounds follow the deadline: with 10 s left the gate ends 3 s before it.
    deadline = clock->monotonicNow() + 10s;
    // With no script each round fails after 100 ms, which leads to a dead verdict once the time is
    // used up.
    rounds.clear();
    startedAtMs.clear();
    EXPECT_EQ(prove(), DatapathVerdict::dead);
    // The extra 100 ms allow for a last round that began just before the gate's end and runs to
    // completion.
    EXPECT_LE(clock->monotonicNow(), *deadline - 3s + 100ms);
}

TEST_F(DatapathGateTest, FailureTextsSayWhatWasReallyTested) {
    // Stands in for the check made after a dead verdict and gives a fixed answer without
    // suspending, so syncWait needs no clock here.
    struct AnsweringProbe final : TunnelProbe {
        bool answers;
        explicit AnsweringProbe(bool a) : answers(a) {}
        QCoro::Task<TunnelProbeResult> verify(Duration) override { co_return TunnelProbeResult{.passed = answers}; }
    };
    // The probe's answer matters only for a dead verdict, where a passing probe selects the
    // "restored" text. A failing probe and no probe at all give the same plain text, so
    // restoration is not claimed without evidence. An unverified verdict keeps its own text even
    // though this probe answers.
    EXPECT_EQ(syncWait(datapathFailureMessage(DatapathVerdict::unverified, std::make_shared<AnsweringProbe>(true))),
              kDatapathUnverifiedText);
    EXPECT_EQ(syncWait(datapathFailureMessage(DatapathVerdict::dead, std::make_shared<AnsweringProbe>(true))),
              kDatapathBlockedRestoredText);
    EXPECT_EQ(syncWait(datapathFailureMessage(DatapathVerdict::dead, std::make_shared<AnsweringProbe>(false))),
              kDatapathBlockedText);
    EXPECT_EQ(syncWait(datapathFailureMessage(DatapathVerdict::dead, nullptr)), kDatapathBlockedText);
}

}  // namespace
}  // namespace vx
