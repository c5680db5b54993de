/*
 * Checks the coroutine helpers that limit a task's time, race tasks, start one without waiting,
 * wait for one from ordinary code, cancel, or turn a task's end into a value. Small tasks sleep on
 * a virtual clock and then return or throw, and syncWait() with that clock moves it, so elapsed
 * times can be compared exactly. A task that loses a race or runs into a time limit is not
 * stopped. Tests therefore advance the clock afterwards, so that it ends while the clock still
 * exists.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/first_of.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/log.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/foundation/async/with_timeout.h"

using namespace std::chrono_literals;

namespace {

// Has no default constructor, which QCoro::waitFor would need.
struct Named {
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string name;
};

// What a slow task touches when it finally ends; owned jointly so a late finish stays safe to check.
struct Trace {
    bool finished = false;
};

// The clock is held by reference and must outlive the task; name and trace are copied into it. The
// flag is set after the sleep, so it stays false as long as the task is waiting.
QCoro::Task<Named> named(vx::Clock& clock, vx::Clock::Duration after, std::string name,
                         std::shared_ptr<Trace> trace = std::make_shared<Trace>()) {
    co_await clock.sleep(after);
    trace->finished = true;
    co_return Named(std::move(name));
}

// The flag is set before the throw, so a test can see that the task got this far even where its
// exception is dropped.
QCoro::Task<Named> failing(vx::Clock& clock, vx::Clock::Duration after, std::string message,
                           std::shared_ptr<Trace> trace = std::make_shared<Trace>()) {
    co_await clock.sleep(after);
    trace->finished = true;
    throw std::runtime_error(message);
}

// Never suspends, so the task has already ended when the caller gets it, and no clock is needed to
// wait for it.
QCoro::Task<Named> ready(std::string name) { co_return Named(std::move(name)); }

QCoro::Task<> pause(vx::Clock& clock, vx::Clock::Duration after) { co_await clock.sleep(after); }

class AsyncHelpers : public ::testing::Test {
protected:
    vx::VirtualClock clock;
    vx::LogCapture log;
};

TEST_F(AsyncHelpers, WithTimeoutGivesTheValueWhenTheTaskEndsFirst) {
    const auto start = clock.monotonicNow();
    const std::optional<Named> result = vx::syncWait(clock, vx::withTimeout(clock, named(clock, 1s, "fast"), 5s));

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->name, "fast");
    EXPECT_EQ(clock.monotonicNow() - start, 1s);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "the timeout's timer outlived the wait";
    // For a task without a value the result is a plain bool, true when it ended in time.
    EXPECT_TRUE(vx::syncWait(clock, vx::withTimeout(clock, pause(clock, 1s), 2s)));
}

TEST_F(AsyncHelpers, WithTimeoutGivesUpAndTheAbandonedTaskMayFinishOrFailLater) {
    auto lateValue = std::make_shared<Trace>();
    auto lateFailure = std::make_shared<Trace>();
    const auto start = clock.monotonicNow();

    EXPECT_FALSE(vx::syncWait(clock, vx::withTimeout(clock, named(clock, 10s, "slow", lateValue), 2s)).has_value());
    EXPECT_EQ(clock.monotonicNow() - start, 2s);
    EXPECT_FALSE(vx::syncWait(clock, vx::withTimeout(clock, failing(clock, 10s, "late", lateFailure), 2s)));
    EXPECT_FALSE(vx::syncWait(clock, vx::withTimeout(clock, pause(clock, 10s), 2s)));
    EXPECT_FALSE(lateValue->finished);

    // Three waits of 2s each have brought the clock to 6s, while the abandoned tasks are due at
    // 10s, 12s and 14s. Another 20s passes all of them.
    clock.advance(20s);

    EXPECT_TRUE(lateValue->finished);
    EXPECT_TRUE(lateFailure->finished);
    EXPECT_TRUE(log.lines().empty()) << "a dropped late result was reported";
}

TEST_F(AsyncHelpers, WithTimeoutRethrowsAFailureThatComesFirst) {
    // EXPECT_THROW compares only the type, so the inner catch checks the message and rethrows for
    // the outer check.
    EXPECT_THROW(
        {
            try {
                vx::syncWait(clock, vx::withTimeout(clock, failing(clock, 1s, "refused"), 5s));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "refused");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(AsyncHelpers, FirstOfTakesWhicheverEndsFirst) {
    EXPECT_EQ(vx::syncWait(clock, vx::firstOf(named(clock, 1s, "a"), named(clock, 2s, "b"))).name, "a");
    EXPECT_EQ(vx::syncWait(clock, vx::firstOf(named(clock, 2s, "a"), named(clock, 1s, "b"))).name, "b");

    // Tasks can be moved but not copied, so the list is filled one by one instead of from an
    // initializer list.
    std::vector<QCoro::Task<Named>> three;
    three.push_back(named(clock, 3s, "x"));
    three.push_back(named(clock, 1s, "y"));
    three.push_back(named(clock, 2s, "z"));
    EXPECT_EQ(vx::syncWait(clock, vx::firstOf(std::move(three))).name, "y");

    // Already ended on entry: the earliest in the list wins.
    EXPECT_EQ(vx::syncWait(vx::firstOf(ready("p"), ready("q"))).name, "p");
    // The clock stands at 3s and the last loser, "x", is due at 5s, so this lets the losers end
    // within the test.
    clock.advance(5s);
}

TEST_F(AsyncHelpers, FirstOfDropsTheLosersFailureAndRethrowsTheWinners) {
    auto loser = std::make_shared<Trace>();
    // The race is over at 1s and the loser throws at 2s. That exception must reach neither the
    // caller nor the log.
    EXPECT_EQ(vx::syncWait(clock, vx::firstOf(named(clock, 1s, "ok"), failing(clock, 2s, "loser", loser))).name,
              "ok");
    clock.advance(5s);
    EXPECT_TRUE(loser->finished);

    auto slowValue = std::make_shared<Trace>();
    EXPECT_THROW(vx::syncWait(clock, vx::firstOf(failing(clock, 1s, "winner"), named(clock, 2s, "late", slowValue))),
                 std::runtime_error);
    clock.advance(5s);
    EXPECT_TRUE(slowValue->finished);
    EXPECT_TRUE(log.lines().empty());

    // An empty list could never have a winner, so it is refused instead of waiting forever.
    EXPECT_THROW(vx::syncWait(vx::firstOf(std::vector<QCoro::Task<Named>>{})), std::invalid_argument);
}

QCoro::Task<> throwsAfter(vx::Clock& clock, vx::Clock::Duration after) {
    co_await clock.sleep(after);
    throw std::runtime_error("boom");
}

// The condition holds, so the int is thrown whenever this runs. The co_return makes the function a
// coroutine, which keeps the exception inside the task instead of letting it escape from the call.
QCoro::Task<int> throwsSomethingOdd() {
    if (const int odd = 7) throw odd;
    co_return 0;
}

TEST_F(AsyncHelpers, SpawnLogsAnExceptionInsteadOfLosingIt) {
    vx::spawn(throwsAfter(clock, 1s), "probe");
    vx::spawn(named(clock, 1s, "fine"), "quiet");
    // Fails before its first suspension, so its line is logged at once although it is spawned
    // last; "probe" follows after 1s. An int carries no message, hence "unknown exception". The
    // task named "quiet" succeeds and logs nothing.
    vx::spawn(throwsSomethingOdd(), "odd");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[task_error.v1] odd failed: unknown exception"});

    clock.advance(1s);

    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[task_error.v1] odd failed: unknown exception",
                                                     "[task_error.v1] probe failed: boom"}));
}

TEST_F(AsyncHelpers, SyncWaitReturnsOrRethrowsAndIsBounded) {
    EXPECT_EQ(vx::syncWait(ready("now")).name, "now");
    EXPECT_THROW(vx::syncWait(clock, throwsAfter(clock, 1s)), std::runtime_error);
    EXPECT_THROW(vx::syncWait(throwsSomethingOdd()), int);

    // Without the clock nothing moves virtual time: the wait gives up after its real limit.
    auto trace = std::make_shared<Trace>();
    EXPECT_THROW(vx::syncWait(named(clock, 1s, "stuck", trace), 50ms), vx::SyncWaitTimeout);
    // The wait has given up, but the task is still asleep on the clock and ends once time moves.
    clock.advance(1s);
    EXPECT_TRUE(trace->finished);
}

TEST(Cancellation, CallbacksRunOnceInOrderAndEndedOnesAreSkipped) {
    vx::CancellationSource source;
    const vx::CancellationToken token = source.token();
    std::vector<int> calls;
    const vx::Subscription first = token.onCancel([&] { calls.push_back(1); });
    vx::Subscription ended = token.onCancel([&] { calls.push_back(2); });
    // Declared before the callback that cancels it, since the lambda captures it by reference; it
    // gets its real subscription afterwards.
    vx::Subscription third;
    const vx::Subscription second = token.onCancel([&] {
        calls.push_back(3);
        third.cancel();  // ends a later one during the round
    });
    third = token.onCancel([&] { calls.push_back(4); });
    // Callback 2 ends before the round and 4 is ended during it by callback 3, which leaves {1,
    // 3}.
    ended.cancel();

    EXPECT_FALSE(token.isCancelled());
    source.cancel();
    // A second cancel does not run the callbacks again.
    source.cancel();

    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_THROW(token.throwIfCancelled(), vx::CancelledError);
    // On a token that is already cancelled the callback runs at once, during registration.
    const vx::Subscription late = token.onCancel([&] { calls.push_back(5); });
    EXPECT_EQ(calls.back(), 5);
    // A token without a source counts as not cancelled.
    EXPECT_FALSE(vx::CancellationToken().isCancelled());
}

}  // namespace

// settle() keeps a failure inside the Outcome, so the wait itself does not throw. The exception
// comes out only at take(), which otherwise hands over the value.
TEST_F(AsyncHelpers, SettleGivesTheValueOrTheFailureWithoutThrowing) {
    vx::Outcome<Named> good = vx::syncWait(clock, vx::settle(named(clock, 1s, "fine")));
    ASSERT_TRUE(good.ready());
    EXPECT_FALSE(good.failed());
    EXPECT_EQ(good.take().name, "fine");

    vx::Outcome<void> bad = vx::syncWait(clock, vx::settle(throwsAfter(clock, 1s)));
    ASSERT_TRUE(bad.failed());
    EXPECT_THROW(bad.take(), std::runtime_error);
}
