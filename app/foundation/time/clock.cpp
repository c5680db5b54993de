#include "app/foundation/time/clock.h"

#include <algorithm>
#include <coroutine>
#include <utility>

#include "app/foundation/time/saturating_time.h"

namespace vx {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        _impl = std::move(other._impl);
    }
    return *this;
}

TimerHandle::~TimerHandle() { cancel(); }

void TimerHandle::cancel() {
    if (auto impl = std::move(_impl)) {
        impl->cancel();
    }
}

LocalTime Clock::localNow() const {
    const auto utc = utcNow();
    return toLocalTime(utc, localOffset(utc));
}

namespace {

class WallClockTimer final : public TimerHandle::Impl {
public:
    WallClockTimer(Clock& clock, std::chrono::system_clock::time_point at, std::function<void()> callback)
        : _state(std::make_shared<State>(State{clock, at, std::move(callback), {}, true})) {
        arm(_state);
    }

    ~WallClockTimer() override { cancel(); }

    void cancel() override {
        _state->active = false;
        _state->slice.cancel();
    }

    bool active() const override { return _state->active; }

private:
    struct State {
        Clock& clock;
        std::chrono::system_clock::time_point at;
        std::function<void()> callback;
        TimerHandle slice;
        bool active = false;
    };

    static void arm(const std::shared_ptr<State>& state) {
        const auto left = saturatingSpan(state->at, state->clock.utcNow());
        const Clock::Duration wait =
            std::clamp(saturatingCast<Clock::Duration>(left), Clock::Duration::zero(), Clock::kWallClockCheck);
        state->slice = state->clock.singleShot(wait, [weak = std::weak_ptr<State>(state)] { step(weak); });
    }

    static void step(const std::weak_ptr<State>& weak) {
        // The strong reference keeps the state alive if the callback destroys its handle.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->active) return;
        if (state->clock.utcNow() < state->at) {
            arm(state);
            return;
        }
        state->active = false;
        const std::function<void()> callback = state->callback;
        callback();
    }

    std::shared_ptr<State> _state;
};

// Resumes a coroutine suspended in SleepAwaiter.
class ResumeSleeper {
public:
    explicit ResumeSleeper(std::coroutine_handle<> sleeper) : _sleeper(sleeper) {}
    void operator()() const { _sleeper.resume(); }

private:
    std::coroutine_handle<> _sleeper;
};

class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, Clock::Duration delay, CancellationToken token)
        : _clock(clock), _delay(delay), _token(std::move(token)) {}

    bool await_ready() const noexcept { return _token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> sleeper) {
        _timer = _clock.singleShot(_delay, ResumeSleeper(sleeper));
        _onCancel = _token.onCancel([this, sleeper] {
            _cancelled = true;
            _timer = _clock.singleShot(Clock::Duration::zero(), ResumeSleeper(sleeper));
        });
    }

    bool await_resume() const noexcept { return !_cancelled && !_token.isCancelled(); }

private:
    Clock& _clock;
    Clock::Duration _delay;
    CancellationToken _token;
    bool _cancelled = false;
    TimerHandle _timer;
    Subscription _onCancel;
};

}  // namespace

TimerHandle Clock::atUtc(std::chrono::system_clock::time_point at, std::function<void()> callback) {
    return TimerHandle(std::make_unique<WallClockTimer>(*this, at, std::move(callback)));
}

QCoro::Task<> Clock::sleep(Duration delay) {
    SleepAwaiter awaiter(*this, delay, CancellationToken());
    co_await awaiter;
}

QCoro::Task<bool> Clock::sleep(Duration delay, CancellationToken token) {
    SleepAwaiter awaiter(*this, delay, std::move(token));
    const bool completed = co_await awaiter;
    co_return completed;
}

}  // namespace vx
