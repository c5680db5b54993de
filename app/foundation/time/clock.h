#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/time/local_time.h"

namespace vx {

// A running timer; cancels it when destroyed. Destroying or cancelling it from inside its own
// callback is allowed. Move-only; a default handle holds no timer.
class TimerHandle {
public:
    class Impl {
    public:
        virtual ~Impl() = default;
        virtual void cancel() = 0;
        virtual bool active() const = 0;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
    TimerHandle(TimerHandle&&) noexcept = default;
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle();

    void cancel();
    // True until a one-shot timer has fired or any timer is cancelled.
    bool active() const { return _impl && _impl->active(); }

private:
    std::unique_ptr<Impl> _impl;
};

// The only source of time for application code: production injects RealClock, tests VirtualClock.
// Timers and sleeps run on the UI thread; the clock must outlive its timers' callbacks and sleeps.
class Clock {
public:
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;

    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    virtual std::chrono::system_clock::time_point utcNow() const = 0;
    // Offset of the user's zone from UTC at the given instant.
    virtual std::chrono::seconds localOffset(std::chrono::system_clock::time_point at) const = 0;

    LocalTime localNow() const;

    // Negative delays count as zero. Periodic intervals shorter than 1 ms run every 1 ms.
    [[nodiscard]] virtual TimerHandle singleShot(Duration delay, std::function<void()> callback) = 0;
    [[nodiscard]] virtual TimerHandle periodic(Duration interval, std::function<void()> callback) = 0;

    QCoro::Task<> sleep(Duration delay);
    // Ends early when the token is cancelled; answers true when the whole delay passed. The coroutine
    // resumes through the clock (as a zero-delay timer), never inside CancellationSource::cancel().
    QCoro::Task<bool> sleep(Duration delay, CancellationToken token);
};

}  // namespace vx
