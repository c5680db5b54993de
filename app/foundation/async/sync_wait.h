#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>

#include <QCoro/QCoroTask>

#include "app/foundation/async/race_state.h"
#include "app/foundation/time/virtual_clock.h"

namespace vx {

// syncWait gave up: the task had not ended within the real-time limit. The task is abandoned.
class SyncWaitTimeout : public std::runtime_error {
public:
    SyncWaitTimeout() : std::runtime_error("syncWait: the task did not finish in time") {}
};

inline constexpr std::chrono::milliseconds kSyncWaitLimit{30'000};

namespace detail {

// Both throw SyncWaitTimeout when `race` has not settled within `realLimit` of real time.
void runEventLoopUntilSettled(RaceBase& race, std::chrono::milliseconds realLimit);
void runVirtualTimeUntilSettled(VirtualClock& clock, RaceBase& race, std::chrono::milliseconds realLimit);

template <typename T>
std::shared_ptr<RaceState<T>> startRace(QCoro::Task<T>&& task) {
    auto race = std::make_shared<RaceState<T>>();
    forwardOutcome(std::move(task), OfferOutcome<T>(race, 0));
    return race;
}

}  // namespace detail

// For tests: runs the Qt event loop until `task` ends and gives its value or rethrows its exception.
// Works for any T (void, not default-constructible). Needs a QCoreApplication.
template <typename T>
T syncWait(QCoro::Task<T>&& task, std::chrono::milliseconds realLimit = kSyncWaitLimit) {
    const auto race = detail::startRace(std::move(task));
    detail::runEventLoopUntilSettled(*race, realLimit);
    return race->outcome().take();
}

// The same, moving `clock`: whenever the event loop is idle the clock jumps to its next deadline and
// fires it. With no timer pending it waits for real events.
template <typename T>
T syncWait(VirtualClock& clock, QCoro::Task<T>&& task, std::chrono::milliseconds realLimit = kSyncWaitLimit) {
    const auto race = detail::startRace(std::move(task));
    detail::runVirtualTimeUntilSettled(clock, *race, realLimit);
    return race->outcome().take();
}

}  // namespace vx
