#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/foundation/async/race_state.h"

namespace vx {

// What withTimeout gives: the task's value, or none when the time ran out (bool for void tasks).
template <typename T>
using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Waits for `task` at most `timeout` of `clock` time. The task finishing first gives its value or
// rethrows its exception; the timeout firing first gives an empty result (false for void) and
// abandons the task: it keeps running and whatever it ends with later is dropped. Nothing here
// cancels it; pass it a CancellationToken for that.
template <typename T>
QCoro::Task<TimeoutResult<T>> withTimeout(Clock& clock, QCoro::Task<T> task, Clock::Duration timeout) {
    auto race = std::make_shared<detail::RaceState<T>>();
    detail::forwardOutcome(std::move(task), detail::OfferOutcome<T>(race, 0));
    if (!race->settled()) {
        const TimerHandle timer = clock.singleShot(timeout, detail::OfferTimeout(race));
        detail::RaceAwaiter settled(race);
        co_await settled;
    }
    if (race->winner() == detail::RaceBase::kTimer) {
        co_return TimeoutResult<T>{};
    }
    if constexpr (std::is_void_v<T>) {
        race->outcome().take();
        co_return true;
    } else {
        co_return race->outcome().take();
    }
}

}  // namespace vx
