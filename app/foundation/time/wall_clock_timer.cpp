/*
 * Waits for a wall-clock instant in slices: arm asks the clock for a one-shot of limited length,
 * and step either arms the next slice or runs the callback. The slice sees the shared state only
 * weakly, and destroying the handle cancels it.
 */
#include "app/foundation/time/wall_clock_timer.h"

#include <algorithm>
#include <memory>

#include "app/foundation/time/saturating_time.h"

namespace vx {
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
        // Only a reference, so the clock must outlive the timer.
        Clock& clock;
        std::chrono::system_clock::time_point at;
        std::function<void()> callback;
        TimerHandle slice;
        bool active = false;
    };

    static void arm(const std::shared_ptr<State>& state) {
        const auto left = saturatingSpan(state->at, state->clock.utcNow());
        // With 150 s left the waits are 60, 60 and 30 s; an instant already past gives a wait of
        // zero.
        const Clock::Duration wait =
            std::clamp(saturatingCast<Clock::Duration>(left), Clock::Duration::zero(), kWallClockCheck);
        state->slice = state->clock.singleShot(wait, [weak = std::weak_ptr<State>(state)] { step(weak); });
    }

    static void step(const std::weak_ptr<State>& weak) {
        // The strong reference keeps the state alive if the callback destroys its handle.
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->active) return;
        // Still true after a full slice when more time is left or the wall clock was set back
        // meanwhile.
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

}  // namespace

TimerHandle atUtc(Clock& clock, std::chrono::system_clock::time_point at, std::function<void()> callback) {
    return TimerHandle(std::make_unique<WallClockTimer>(clock, at, std::move(callback)));
}

}  // namespace vx
