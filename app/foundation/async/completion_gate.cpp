/*
 * Suspends coroutines until a gate is completed once, or until a time limit runs out. Each wait
 * puts a Waiter in the gate's shared state, and then either complete() or the waiter's timer takes
 * it out and resumes it. A completed gate stays completed, so later waits pass straight through.
 * Coroutines resume inside complete() or the timer callback, not at some later point.
 */
#include "app/foundation/async/completion_gate.h"

#include <algorithm>
#include <optional>

namespace vx {

struct CompletionGate::Waiter {
    std::coroutine_handle<> handle;
    bool completed = false;
    TimerHandle timer;
};

struct CompletionGate::State {
    bool completed = false;
    std::vector<std::shared_ptr<Waiter>> waiters;
};

namespace {

class GateAwaiter {
public:
    GateAwaiter(std::shared_ptr<CompletionGate::State> state, Clock* clock, std::optional<Clock::Duration> limit)
        : _state(std::move(state)), _clock(clock), _limit(limit), _waiter(std::make_shared<CompletionGate::Waiter>()) {}

    bool await_ready() const noexcept { return _state->completed; }

    void await_suspend(std::coroutine_handle<> handle) {
        _waiter->handle = handle;
        _state->waiters.push_back(_waiter);
        if (_clock && _limit) {
            // The waiter owns the timer, so strong pointers in its callback could form a cycle
            // that keeps both alive.
            std::weak_ptr<CompletionGate::State> weakState = _state;
            std::weak_ptr<CompletionGate::Waiter> weakWaiter = _waiter;
            _waiter->timer = _clock->singleShot(*_limit, [weakState, weakWaiter] {
                const auto waiter = weakWaiter.lock();
                const auto state = weakState.lock();
                if (!waiter || !state) return;
                // Removed before resuming, so a later complete() cannot resume the same handle a
                // second time.
                std::erase(state->waiters, waiter);
                waiter->handle.resume();
            });
        }
    }

    // False only when the limit ran out with the gate still open.
    bool await_resume() const noexcept { return _state->completed || _waiter->completed; }

private:
    std::shared_ptr<CompletionGate::State> _state;
    Clock* _clock;
    std::optional<Clock::Duration> _limit;
    std::shared_ptr<CompletionGate::Waiter> _waiter;
};

}  // namespace

CompletionGate::CompletionGate() : _state(std::make_shared<State>()) {}

bool CompletionGate::completed() const { return _state->completed; }

void CompletionGate::complete() {
    if (_state->completed) return;
    _state->completed = true;
    // The list is moved out first because resumed coroutines may use the gate again while this
    // loop runs.
    const std::vector<std::shared_ptr<Waiter>> waiters = std::move(_state->waiters);
    _state->waiters.clear();
    // Every timer is cancelled before the first coroutine resumes, since code run by one waiter
    // must not let another's timer resume it as well.
    for (const auto& waiter : waiters) {
        waiter->completed = true;
        waiter->timer.cancel();
    }
    for (const auto& waiter : waiters) waiter->handle.resume();
}

QCoro::Task<> CompletionGate::wait() const {
    // Without a clock only completion can end the wait, so the result is not needed.
    GateAwaiter awaiter(_state, nullptr, std::nullopt);
    co_await awaiter;
}

QCoro::Task<bool> CompletionGate::waitFor(Clock& clock, Clock::Duration limit) const {
    GateAwaiter awaiter(_state, &clock, limit);
    co_return co_await awaiter;
}

}  // namespace vx
