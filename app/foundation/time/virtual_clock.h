#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "app/foundation/time/clock.h"
#include "app/foundation/time/iso_time.h"

namespace vx {

// Test time. It stands still until moved: by advance(d), or by syncWait(clock, task), which jumps to
// the next deadline whenever the Qt event loop has nothing left to do. So 30 s budgets and 60 s
// back-offs take milliseconds. Because a jump happens whenever no event is pending, a test that
// waits on real I/O (sockets, child processes) should use RealClock or move this clock by hand.
// A coroutine still sleeping when the clock is destroyed is never resumed (and its frame leaks):
// let pending sleeps end (advance) or cancel them before the clock goes.
class VirtualClock final : public Clock {
public:
    // 2026-01-01T00:00:00Z, UTC as the local zone.
    static std::chrono::system_clock::time_point defaultStart();

    explicit VirtualClock(std::chrono::system_clock::time_point utcStart = defaultStart(),
                          std::chrono::seconds localOffset = std::chrono::seconds::zero());
    ~VirtualClock() override;

    std::chrono::steady_clock::time_point monotonicNow() const override;
    std::chrono::system_clock::time_point utcNow() const override;
    std::chrono::seconds localOffset(std::chrono::system_clock::time_point at) const override;
    void setLocalOffset(std::chrono::seconds offset);
    // From now on the offset at each instant is the one `zone` gives (a zone with daylight saving).
    void setZone(ZoneOffset zone);

    [[nodiscard]] TimerHandle singleShot(Duration delay, std::function<void()> callback) override;
    [[nodiscard]] TimerHandle periodic(Duration interval, std::function<void()> callback) override;

    // Lets `span` pass: runs the pending Qt events, then fires every timer due within the span in
    // deadline order (equal deadlines in the order they were set), running events after each.
    void advance(Duration span);
    // Jumps to the earliest deadline and fires that timer; false when no timer is pending.
    bool fireNextTimer();
    // Runs pending Qt events (posted calls, deferred deletes) until none are left.
    static void drainEvents();

    std::size_t pendingTimers() const;
    std::optional<std::chrono::steady_clock::time_point> nextDeadline() const;

private:
    struct Timer {
        std::chrono::steady_clock::time_point deadline;
        std::uint64_t order = 0;
        Duration interval{};
        bool periodic = false;
        std::shared_ptr<std::function<void()>> callback;
    };
    struct State {
        std::chrono::steady_clock::time_point now;
        std::chrono::system_clock::time_point utcStart;
        std::chrono::steady_clock::time_point monoStart;
        std::chrono::seconds offset{};
        ZoneOffset zone;  // when set, instead of `offset`
        std::uint64_t nextOrder = 1;
        std::map<std::uint64_t, Timer> timers;  // by id
    };
    class Handle;

    TimerHandle _add(Duration delay, bool periodic, std::function<void()> callback);
    // The id of the earliest timer due at or before `limit`.
    std::optional<std::uint64_t> _earliestDue(std::chrono::steady_clock::time_point limit) const;
    void _fire(std::uint64_t id);

    std::shared_ptr<State> _state;
};

}  // namespace vx
