/*
 * Checks timers, sleeps and local time on the virtual clock, then the same basics on the real one.
 * Virtual time moves when a test calls advance or hands the clock to syncWait, so tests can state
 * exact instants and tick counts. Real timers need the Qt event loop to run, and there the tests
 * wait for a condition instead of counting ticks in a span. Timer handles own their timers
 * throughout: a handle that is dropped or overwritten cancels its timer.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/eventually.h"

using namespace std::chrono_literals;

namespace {

// Takes ticks by reference so that it is read on waking and not at the call. Both arguments must
// outlive the task.
QCoro::Task<int> sleepThenCount(vx::Clock& clock, const int& ticks) {
    co_await clock.sleep(30s);
    co_return ticks;
}

TEST(VirtualClock, ThirtySecondsOfTimersRunInWellUnderASecondOfRealTime) {
    vx::VirtualClock clock;
    const auto monoStart = clock.monotonicNow();
    const auto utcStart = clock.utcNow();
    int ticks = 0;
    // The handle has to stay in a variable, since dropping it would end the ticking at once.
    const vx::TimerHandle tick = clock.periodic(100ms, [&ticks] { ++ticks; });

    const auto realStart = std::chrono::steady_clock::now();
    // Passing the clock lets syncWait move virtual time forward to the sleep's deadline, so the 30
    // seconds cost almost no real time.
    const int ticksAtWake = vx::syncWait(clock, sleepThenCount(clock, ticks));
    const auto realSpent = std::chrono::steady_clock::now() - realStart;

    EXPECT_LT(realSpent, 1s);
    EXPECT_EQ(clock.monotonicNow() - monoStart, 30s);
    EXPECT_EQ(clock.utcNow() - utcStart, 30s);
    // The sleep was set before the 300th tick was re-armed, so it wakes first at the same instant.
    EXPECT_EQ(ticksAtWake, 299);
    EXPECT_TRUE(tick.active());
}

// With a span of 2s the two 1s timers fire in the order they were set, then the chained one at 1s
// + 500ms. The 3s timer stays pending with 1s to go, which is what nextDeadline reports.
TEST(VirtualClock, AdvanceFiresDueTimersInDeadlineOrderAndStopsAtTheSpan) {
    vx::VirtualClock clock;
    std::vector<std::string> fired;
    vx::TimerHandle late = clock.singleShot(3s, [&] { fired.push_back("3s"); });
    vx::TimerHandle first = clock.singleShot(1s, [&] { fired.push_back("1s-a"); });
    // Declared outside the callback because a handle local to it would be destroyed on return and
    // cancel the new timer.
    vx::TimerHandle chained;
    vx::TimerHandle second = clock.singleShot(1s, [&] {
        fired.push_back("1s-b");
        // Set from a callback and due within the span: fires in the same advance.
        chained = clock.singleShot(500ms, [&] { fired.push_back("1.5s"); });
    });
    vx::TimerHandle cancelled = clock.singleShot(2s, [&] { fired.push_back("cancelled"); });
    // Due exactly at the end of the span, where a timer still fires, so only the cancellation
    // keeps it out of the list.
    cancelled.cancel();

    clock.advance(2s);

    EXPECT_EQ(fired, (std::vector<std::string>{"1s-a", "1s-b", "1.5s"}));
    EXPECT_FALSE(first.active());
    EXPECT_TRUE(late.active());
    EXPECT_EQ(clock.pendingTimers(), 1u);
    EXPECT_EQ(clock.nextDeadline(), clock.monotonicNow() + 1s);
    late = vx::TimerHandle();  // dropping the handle cancels
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClock, PeriodicTimerRepeatsAndMayCancelItselfFromItsCallback) {
    vx::VirtualClock clock;
    int ticks = 0;
    vx::TimerHandle self;
    // The callback reaches its own handle by reference and overwrites it on the third tick, at
    // 1.5s. The clock must cope with a timer that disappears while its callback is running.
    self = clock.periodic(500ms, [&] {
        if (++ticks == 3) {
            self = vx::TimerHandle();
        }
    });
    int other = 0;
    const vx::TimerHandle keeps = clock.periodic(1s, [&] { ++other; });

    clock.advance(5s);

    EXPECT_EQ(ticks, 3);
    // The fifth tick is due exactly at 5s, so this also pins that advance includes the end of its
    // span.
    EXPECT_EQ(other, 5);
    EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST(VirtualClock, LocalTimeIsUtcPlusTheInjectedOffset) {
    vx::VirtualClock clock(*vx::parseIsoDateTime("2026-12-15T08:23:15Z"), 3h);
    EXPECT_EQ(vx::formatLocalDateTime(clock.localNow()), "2026-12-15 11:23:15");
    // Only the offset changes, not the instant: 08:23:15 minus 5h 30min is 02:53:15.
    clock.setLocalOffset(-5h - 30min);
    EXPECT_EQ(vx::formatLocalDateTime(clock.localNow()), "2026-12-15 02:53:15");
}

// Sets resumed as soon as the sleep is over, which lets a test see whether the coroutine has gone
// on without waiting for its result. The flag must outlive the task.
QCoro::Task<bool> sleepUnlessCancelled(vx::Clock& clock, vx::CancellationToken token, bool& resumed) {
    const bool slept = co_await clock.sleep(60s, std::move(token));
    resumed = true;
    co_return slept;
}

TEST(ClockSleep, CancellationEndsTheSleepEarlyThroughTheClock) {
    vx::VirtualClock clock;
    vx::CancellationSource source;
    bool resumed = false;
    auto task = sleepUnlessCancelled(clock, source.token(), resumed);
    clock.advance(1s);
    ASSERT_FALSE(resumed);

    source.cancel();
    EXPECT_FALSE(resumed) << "resumed inside cancel()";
    // Moves no time, but gives the clock the chance to deliver the wake-up that cancel() left to
    // it.
    clock.advance(0s);

    EXPECT_TRUE(resumed);
    // No clock is passed because the task has already finished and only its result is collected.
    EXPECT_FALSE(vx::syncWait(std::move(task)));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(ClockSleep, AnAlreadyCancelledTokenDoesNotSleepAndAFullSleepAnswersTrue) {
    vx::VirtualClock clock;
    const auto start = clock.monotonicNow();
    bool resumed = false;
    vx::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_FALSE(vx::syncWait(clock, sleepUnlessCancelled(clock, cancelled.token(), resumed)));
    // An unchanged clock shows that the cancelled sleep ended without any virtual time passing.
    EXPECT_EQ(clock.monotonicNow(), start);

    vx::CancellationSource live;
    EXPECT_TRUE(vx::syncWait(clock, sleepUnlessCancelled(clock, live.token(), resumed)));
}

// Measures with steady_clock and not with the clock under test, so an error in that clock cannot
// hide itself.
QCoro::Task<std::chrono::steady_clock::duration> timedRealSleep(vx::RealClock& clock) {
    const auto start = std::chrono::steady_clock::now();
    co_await clock.sleep(15ms);
    co_return std::chrono::steady_clock::now() - start;
}

void processEvents() { QCoreApplication::processEvents(); }

TEST(RealClock, SleepNeverWakesEarlyAndPeriodicTimersRepeat) {
    vx::RealClock clock;
    EXPECT_GE(vx::syncWait(timedRealSleep(clock), 5000ms), 15ms);

    // Repeats until its own callback ends it. How many ticks a span of real time holds is the
    // machine's business; that the third was the last is the timer's.
    int ticks = 0;
    vx::TimerHandle periodic;
    periodic = clock.periodic(2ms, [&] {
        if (++ticks == 3) {
            periodic = vx::TimerHandle();  // its own callback ends it
        }
    });
    ASSERT_TRUE(vx::test::eventually([&] { return ticks >= 3; }, 30s, processEvents));
    EXPECT_FALSE(periodic.active());
    // A witness with the same interval ticks a few times; the ended timer would have ticked too.
    int witnessed = 0;
    const vx::TimerHandle witness = clock.periodic(2ms, [&] { ++witnessed; });
    ASSERT_TRUE(vx::test::eventually([&] { return witnessed >= 3; }, 30s, processEvents));
    EXPECT_EQ(ticks, 3) << "ticked after its own callback ended it";

    const auto utc = clock.utcNow();
    const auto offset = clock.localOffset(utc);
    // The widest offset in civil use is UTC+14.
    EXPECT_LE(std::chrono::abs(offset), 14h);
    // localNow is read after utc, so what remains is the time between the two reads: zero or
    // slightly more.
    const auto skew = clock.localNow().time_since_epoch() - (utc.time_since_epoch() + offset);
    EXPECT_GE(skew, 0s);
    EXPECT_LT(skew, 1s);
}

}  // namespace
