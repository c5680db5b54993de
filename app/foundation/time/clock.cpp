/*
 * Implements timer ownership and the coroutine sleeps on top of the virtual timers of Clock. A
 * sleep suspends in SleepAwaiter, which starts a one-shot timer and listens for cancellation;
 * whichever comes first leads to a single resume through a timer callback. The awaiter is a local
 * of the sleeping coroutine, so it stays in place while the callbacks refer to it.
 */
#include "app/foundation/time/clock.h"

#include <coroutine>
#include <utility>

namespace vx {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    // Without this test a self-move would cancel the handle's own timer.
    if (this != &other) {
        cancel();
        _impl = std::move(other._impl);
    }
    return *this;
}

TimerHandle::~TimerHandle() { cancel(); }

void TimerHandle::cancel() {
    // The handle is emptied before the timer is cancelled, so a second or nested call finds
    // nothing to do.
    if (auto impl = std::move(_impl)) {
        impl->cancel();
    }
}

LocalTime Clock::localNow() const {
    // Read once, so that the offset belongs to the same instant it is applied to.
    const auto utc = utcNow();
    return toLocalTime(utc, localOffset(utc));
}

namespace {

// Resumes a coroutine suspended in SleepAwaiter.
class ResumeSleeper {
public:
    explicit ResumeSleeper(std::coroutine_handle<> sleeper) : _sleeper(sleeper) {}
    // Resuming can finish the sleep and destroy the timer whose callback is running, which
    // TimerHandle allows.
    void operator()() const { _sleeper.resume(); }

private:
    std::coroutine_handle<> _sleeper;
};

class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Duration delay, CancellationToken token)
        : _clock(clock), _delay(delay), _token(std::move(token)) {}

    // With a token already cancelled the coroutine does not suspend and no timer is started.
    bool await_ready() const noexcept { return _token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> sleeper) {
        _timer = _clock.singleShot(_delay, ResumeSleeper(sleeper));
        _onCancel = _token.onCancel([this, sleeper] {
            _cancelled = true;
            // Assigning the new timer cancels the delay timer, so the coroutine is resumed only
            // once. The zero delay moves the resume out of the cancel() call that runs this
            // callback.
            _timer = _clock.singleShot(Clock::Duration::zero(), ResumeSleeper(sleeper));
        });
    }

    // The token is asked too, so a cancelled token gives false even if the sleep never suspended
    // and `_cancelled` was not set.
    bool await_resume() const noexcept { return !_cancelled && !_token.isCancelled(); }

private:
    Clock& _clock;
    Clock::Duration _delay;
    CancellationToken _token;
    bool _cancelled = false;
    TimerHandle _timer;
    // Declared last and so destroyed first, before the timer that its callback assigns to.
    Subscription _onCancel;
};

}  // namespace

QCoro::Task<> Clock::sleep(Duration delay) {
    // A default token stands in for "no cancellation"; the awaiter's answer is dropped.
    SleepAwaiter awaiter(*this, delay, CancellationToken());
    co_await awaiter;
}

QCoro::Task<bool> Clock::sleep(Duration delay, CancellationToken token) {
    SleepAwaiter awaiter(*this, delay, std::move(token));
    const bool completed = co_await awaiter;
    co_return completed;
}

}  // namespace vx
