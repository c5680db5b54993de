/*
 * Hands one turn from coroutine to coroutine in order of arrival. Acquiring takes a free lock at
 * once or queues the handle, and the end of a Turn calls release, which resumes the next in line.
 * The lock, its awaiters and its turns share one State, so it outlives whichever goes first.
 */
#include "app/foundation/async/async_serial_lock.h"

namespace vx {

struct AsyncSerialLock::State {
    bool held = false;
    std::deque<std::coroutine_handle<>> waiting;
    bool handingOver = false;
    std::deque<std::coroutine_handle<>> ready;

    void release() {
        if (waiting.empty()) {
            held = false;
            return;
        }
        // The turn passes straight to the next waiter; `held` stays true.
        ready.push_back(waiting.front());
        waiting.pop_front();
        // A release made inside a resumed coroutine only queues its successor; the outer loop
        // resumes it after that coroutine returns, which keeps the stack flat.
        if (handingOver) return;
        handingOver = true;
        while (!ready.empty()) {
            const std::coroutine_handle<> next = ready.front();
            ready.pop_front();
            next.resume();
        }
        handingOver = false;
    }
};

AsyncSerialLock::AsyncSerialLock() : _state(std::make_shared<State>()) {}

AsyncSerialLock::Turn& AsyncSerialLock::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        if (_state) _state->release();
        _state = std::move(other._state);
    }
    return *this;
}

AsyncSerialLock::Turn::~Turn() {
    if (_state) {
        // The local pointer keeps the state alive while release resumes coroutines that may
        // destroy the lock.
        const std::shared_ptr<State> state = std::move(_state);
        state->release();
    }
}

bool AsyncSerialLock::Awaiter::await_ready() noexcept {
    if (_state->held) return false;
    // Taking the lock here, without suspending, leaves no gap for a second caller.
    _state->held = true;
    return true;
}

void AsyncSerialLock::Awaiter::await_suspend(std::coroutine_handle<> handle) { _state->waiting.push_back(handle); }

}  // namespace vx
