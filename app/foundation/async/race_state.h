/*
 * Lets competing runners settle one result exactly once and wakes whoever waits for it. A runner
 * reports through offer() or offerTimeout(), and both end in _settle(), which records the first
 * runner and then wakes the callback and the suspended coroutine. The offer functors carry shared
 * ownership of the race into a task or timer, while RaceAwaiter is the waiting side.
 */
#pragma once

#include <coroutine>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "app/foundation/async/outcome.h"

namespace vx::detail {

// Where several runners (tasks, a timer) meet: the first offer wins, later ones are dropped.
// Shared by the runners, so whichever ends last frees it. Single-threaded.
class RaceBase {
public:
    // The largest size_t, which no position in a task list reaches, so a timeout can't be mistaken
    // for a task's win.
    static constexpr std::size_t kTimer = std::numeric_limits<std::size_t>::max();

    bool settled() const { return _winner.has_value(); }
    // Call only once settled() is true; before that the optional is empty.
    std::size_t winner() const { return *_winner; }

    void offerTimeout() { _settle(kTimer); }

    // Resumed (or called) once, when the race settles.
    void setWaiter(std::coroutine_handle<> waiter) { _waiter = waiter; }
    void setOnSettled(std::function<void()> onSettled) { _onSettled = std::move(onSettled); }

protected:
    // The winner is recorded before anything is woken, so an offer made from inside the callback
    // or the resumed coroutine is refused. Each slot is emptied before use, so neither can be
    // woken twice.
    bool _settle(std::size_t runner) {
        if (_winner) {
            return false;
        }
        _winner = runner;
        if (auto onSettled = std::exchange(_onSettled, {})) {
            onSettled();
        }
        if (auto waiter = std::exchange(_waiter, {})) {
            waiter.resume();
        }
        return true;
    }

private:
    std::optional<std::size_t> _winner;
    std::coroutine_handle<> _waiter;
    std::function<void()> _onSettled;
};

template <typename T>
class RaceState : public RaceBase {
public:
    Outcome<T>& outcome() { return _outcome; }

    void offer(std::size_t runner, Outcome<T>&& outcome) {
        if (settled()) {
            return;
        }
        // Stored before settling, because _settle() may resume the waiter at once and the waiter
        // takes the outcome straight away.
        _outcome = std::move(outcome);
        _settle(runner);
    }

private:
    Outcome<T> _outcome;
};

template <typename T>
class OfferOutcome {
public:
    OfferOutcome(std::shared_ptr<RaceState<T>> race, std::size_t runner) : _race(std::move(race)), _runner(runner) {}
    void operator()(Outcome<T>&& outcome) const { _race->offer(_runner, std::move(outcome)); }

private:
    std::shared_ptr<RaceState<T>> _race;
    std::size_t _runner;
};

class OfferTimeout {
public:
    explicit OfferTimeout(std::shared_ptr<RaceBase> race) : _race(std::move(race)) {}
    void operator()() const { _race->offerTimeout(); }

private:
    std::shared_ptr<RaceBase> _race;
};

// Suspends until the race is settled.
class RaceAwaiter {
public:
    explicit RaceAwaiter(std::shared_ptr<RaceBase> race) : _race(std::move(race)) {}
    // A race settled earlier has already done its waking, so a handle set afterwards would never
    // be resumed.
    bool await_ready() const noexcept { return _race->settled(); }
    void await_suspend(std::coroutine_handle<> waiter) { _race->setWaiter(waiter); }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<RaceBase> _race;
};

}  // namespace vx::detail
