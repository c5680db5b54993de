/*
 * Blocks the caller until a race settles, either in a real event loop or by stepping a virtual
 * clock. Both give up on real time, so a stuck task ends in SyncWaitTimeout.
 */
#include "app/foundation/async/sync_wait.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

namespace vx::detail {

void runEventLoopUntilSettled(RaceBase& race, std::chrono::milliseconds realLimit) {
    // A task that ended at once has already settled, and the callback set below would never fire.
    if (race.settled()) {
        return;
    }
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    race.setOnSettled([&loop] { loop.quit(); });
    limit.start(static_cast<int>(realLimit.count()));
    loop.exec();
    // The callback refers to the local loop, and an abandoned task may still settle the race after
    // this function has returned.
    race.setOnSettled({});
    if (!race.settled()) {
        throw SyncWaitTimeout();
    }
}

void runVirtualTimeUntilSettled(VirtualClock& clock, RaceBase& race, std::chrono::milliseconds realLimit) {
    const auto giveUpAt = std::chrono::steady_clock::now() + realLimit;
    while (true) {
        VirtualClock::drainEvents();
        if (race.settled()) {
            return;
        }
        if (std::chrono::steady_clock::now() >= giveUpAt) {
            throw SyncWaitTimeout();
        }
        // One timer per round: its consequences are drained before the clock moves again.
        if (clock.fireNextTimer()) {
            continue;
        }
        // Nothing virtual is pending: only a real event (I/O, a child process) can move the task on.
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        if (!dispatcher) {
            throw SyncWaitTimeout();
        }
        // Bounds the blocking wait to about 50 ms, so the real-time limit is checked again even if
        // no event comes.
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(50);
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace vx::detail
