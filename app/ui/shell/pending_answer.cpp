/*
 * Lets a coroutine sleep until its value arrives: copies of a PendingAnswer share one State, so
 * settling one copy wakes the waiter of another.
 */
#include "app/ui/shell/pending_answer.h"

#include <utility>

namespace vx::ui {

struct PendingAnswer::State {
    std::optional<QVariant> value;
    std::coroutine_handle<> waiter;
};

namespace {

class AnswerAwaiter {
public:
    explicit AnswerAwaiter(std::shared_ptr<PendingAnswer::State> state) : _state(std::move(state)) {}
    bool await_ready() const noexcept { return _state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { _state->waiter = waiter; }
    QVariant await_resume() const { return *_state->value; }

private:
    std::shared_ptr<PendingAnswer::State> _state;
};

// Holds the state by value, so the coroutine's frame keeps it alive when the PendingAnswer goes
// during the wait.
QCoro::Task<QVariant> awaitAnswer(std::shared_ptr<PendingAnswer::State> state) {
    AnswerAwaiter answer(std::move(state));
    co_return co_await answer;
}

}  // namespace

PendingAnswer::PendingAnswer() : _state(std::make_shared<State>()) {}

bool PendingAnswer::settled() const { return _state->value.has_value(); }

void PendingAnswer::settle(QVariant value) {
    if (_state->value) return;
    _state->value = std::move(value);
    // Emptied before the resume: the waiter runs inside this call and finds the value already
    // stored.
    if (auto waiter = std::exchange(_state->waiter, {})) waiter.resume();
}

QCoro::Task<QVariant> PendingAnswer::wait() const { return awaitAnswer(_state); }

}  // namespace vx::ui
