#pragma once

#include <coroutine>
#include <deque>
#include <memory>

namespace vx {

// Lets coroutines take turns, strictly in the order they asked: `auto turn = co_await lock.acquire();`
// holds the turn until `turn` goes. A waiting coroutine resumes when the one before it lets go;
// turns that end without suspending run one after another in a loop, never nested, so a long
// queue of quick turns cannot grow the stack. UI thread only.
class AsyncSerialLock {
public:
    struct State;

    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> state) : _state(std::move(state)) {}
        Turn(Turn&& other) noexcept = default;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        std::shared_ptr<State> _state;
    };

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : _state(std::move(state)) {}
        bool await_ready() noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        Turn await_resume() { return Turn(_state); }

    private:
        std::shared_ptr<State> _state;
    };

    AsyncSerialLock();
    Awaiter acquire() { return Awaiter(_state); }

private:
    std::shared_ptr<State> _state;
};

}  // namespace vx
