/*
 * Reads the standard clocks and builds timers on single-shot QTimers. A timer keeps its state in a
 * shared block that the QTimer's handler sees only weakly, so a timeout after the handle is gone
 * does nothing. Each timeout goes through fire, which re-arms for the rest of an unfinished wait,
 * or else sets the next tick or ends the timer, and then runs the callback.
 */
#include "app/foundation/time/real_clock.h"

#include "app/foundation/time/system_zone.h"

#include <algorithm>
#include <climits>

#include <QTimer>

namespace vx {
namespace {

using std::chrono::milliseconds;

// QTimer counts in int milliseconds; longer waits are re-armed for the rest when the timer fires,
// which also absorbs any early wake-up.
int timerSlice(Clock::Duration wait) {
    // Rounds up so that a slice does not end short of the deadline: 1.2 ms becomes 2 ms, and a
    // deadline already past gives 0.
    const auto ms = std::chrono::ceil<milliseconds>(std::max(wait, Clock::Duration::zero())).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

class RealTimer final : public TimerHandle::Impl {
public:
    RealTimer(Clock::Duration delay, bool periodic, std::function<void()> callback)
        : _state(std::make_shared<State>()) {
        _state->callback = std::make_shared<std::function<void()>>(std::move(callback));
        _state->periodic = periodic;
        // A periodic interval of zero would keep the event loop spinning, so it is raised to 1 ms;
        // a one-shot delay may be zero.
        _state->interval = std::max<Clock::Duration>(delay, periodic ? milliseconds(1) : Clock::Duration::zero());
        _state->timer.setTimerType(Qt::PreciseTimer);
        // Single-shot even for periodic timers, because fire works out each next deadline itself.
        _state->timer.setSingleShot(true);
        QObject::connect(&_state->timer, &QTimer::timeout, &_state->timer,
                         [weak = std::weak_ptr<State>(_state)] { fire(weak); });
        arm(*_state, std::chrono::steady_clock::now() + _state->interval);
    }

    ~RealTimer() override { cancel(); }

    void cancel() override {
        _state->active = false;
        _state->timer.stop();
    }

    bool active() const override { return _state->active; }

private:
    struct State {
        QTimer timer;
        std::shared_ptr<std::function<void()>> callback;
        std::chrono::steady_clock::time_point deadline;
        Clock::Duration interval{};
        bool periodic = false;
        bool active = true;
    };

    static void arm(State& state, std::chrono::steady_clock::time_point deadline) {
        state.deadline = deadline;
        state.timer.start(timerSlice(deadline - std::chrono::steady_clock::now()));
    }

    static void fire(const std::weak_ptr<State>& weak) {
        // The strong reference keeps the timer alive if the callback destroys its handle.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->active) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now < state->deadline) {
            arm(*state, state->deadline);
            return;
        }
        if (state->periodic) {
            // Skips missed ticks rather than firing them in a burst.
            auto next = state->deadline + state->interval;
            // With a 10 ms interval, a tick due at 100 that runs at 135 would get 110, which is
            // past, so the next one is set to 145.
            if (next <= now) {
                next = now + state->interval;
            }
            // Armed before the callback runs, so that a cancel made inside the callback also stops
            // the next tick.
            arm(*state, next);
        } else {
            state->active = false;
        }
        const std::shared_ptr<std::function<void()>> callback = state->callback;
        (*callback)();
    }

    std::shared_ptr<State> _state;
};

}  // namespace

std::chrono::steady_clock::time_point RealClock::monotonicNow() const { return std::chrono::steady_clock::now(); }

std::chrono::system_clock::time_point RealClock::utcNow() const { return std::chrono::system_clock::now(); }

std::chrono::seconds RealClock::localOffset(std::chrono::system_clock::time_point at) const {
    return systemLocalOffset(at);
}

TimerHandle RealClock::singleShot(Duration delay, std::function<void()> callback) {
    return TimerHandle(std::make_unique<RealTimer>(delay, false, std::move(callback)));
}

TimerHandle RealClock::periodic(Duration interval, std::function<void()> callback) {
    return TimerHandle(std::make_unique<RealTimer>(interval, true, std::move(callback)));
}

}  // namespace vx
