/*
 * Keeps a simulated instant and a table of timers in one shared state. Time moves in _fire, which
 * jumps to a timer's deadline, and in advance, which then covers the rest of its span. The wall
 * clock is derived from the same instant, so both readings move together. A timer handle holds
 * just an id and a weak link to the state, so it may outlive the clock.
 */
#include "app/foundation/time/virtual_clock.h"

#include <algorithm>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>

namespace vx {

class VirtualClock::Handle final : public TimerHandle::Impl {
public:
    Handle(std::weak_ptr<State> state, std::uint64_t id) : _state(std::move(state)), _id(id) {}

    void cancel() override {
        if (auto state = _state.lock()) {
            // Erasing an id that has left the table does nothing, so cancelling twice, or after a
            // one-shot has fired, has no effect.
            state->timers.erase(_id);
        }
    }

    // A one-shot leaves the table before its callback runs and so reads as inactive there; a
    // periodic timer stays until it is cancelled.
    bool active() const override {
        const auto state = _state.lock();
        return state && state->timers.count(_id) != 0;
    }

private:
    std::weak_ptr<State> _state;
    std::uint64_t _id;
};

std::chrono::system_clock::time_point VirtualClock::defaultStart() {
    using namespace std::chrono;
    return sys_days(year_month_day(year(2026), January, day(1)));
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point utcStart, std::chrono::seconds localOffset)
    : _state(std::make_shared<State>()) {
    // Far from the steady clock's epoch, so code that subtracts durations from "now" stays positive.
    _state->monoStart = std::chrono::steady_clock::time_point(std::chrono::hours(24 * 365));
    _state->now = _state->monoStart;
    _state->utcStart = utcStart;
    _state->offset = localOffset;
}

VirtualClock::~VirtualClock() = default;

std::chrono::steady_clock::time_point VirtualClock::monotonicNow() const { return _state->now; }

std::chrono::system_clock::time_point VirtualClock::utcNow() const {
    return _state->utcStart +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(_state->now - _state->monoStart);
}

std::chrono::seconds VirtualClock::localOffset(std::chrono::system_clock::time_point at) const {
    return _state->zone ? _state->zone(at) : _state->offset;
}

void VirtualClock::setLocalOffset(std::chrono::seconds offset) {
    _state->offset = offset;
    // Dropped because localOffset prefers a zone function, which would otherwise hide the new
    // offset.
    _state->zone = nullptr;
}

void VirtualClock::setZone(ZoneOffset zone) { _state->zone = std::move(zone); }

TimerHandle VirtualClock::singleShot(Duration delay, std::function<void()> callback) {
    return _add(std::max(delay, Duration::zero()), false, std::move(callback));
}

TimerHandle VirtualClock::periodic(Duration interval, std::function<void()> callback) {
    // A zero interval would stay due at the same instant, and advance would never leave its loop.
    return _add(std::max<Duration>(interval, std::chrono::milliseconds(1)), true, std::move(callback));
}

TimerHandle VirtualClock::_add(Duration delay, bool periodic, std::function<void()> callback) {
    // One counter feeds both ids and firing order. _fire draws from it too, so ids have gaps but
    // do not repeat.
    const std::uint64_t id = _state->nextOrder++;
    Timer timer;
    timer.deadline = _state->now + delay;
    timer.order = id;
    timer.interval = delay;
    timer.periodic = periodic;
    timer.callback = std::make_shared<std::function<void()>>(std::move(callback));
    _state->timers.emplace(id, std::move(timer));
    return TimerHandle(std::make_unique<Handle>(_state, id));
}

// Scans the whole table, since the map is sorted by id and not by deadline.
std::optional<std::uint64_t> VirtualClock::_earliestDue(std::chrono::steady_clock::time_point limit) const {
    std::optional<std::uint64_t> best;
    const Timer* bestTimer = nullptr;
    for (const auto& [id, timer] : _state->timers) {
        if (timer.deadline > limit) {
            continue;
        }
        if (!bestTimer || timer.deadline < bestTimer->deadline ||
            (timer.deadline == bestTimer->deadline && timer.order < bestTimer->order)) {
            best = id;
            bestTimer = &timer;
        }
    }
    return best;
}

void VirtualClock::_fire(std::uint64_t id) {
    const std::shared_ptr<State> state = _state;  // the callback may destroy this clock's last user
    // The lookup is not checked, so the id must still be in the table; callers pass what
    // _earliestDue has just returned.
    auto found = state->timers.find(id);
    Timer& timer = found->second;
    state->now = std::max(state->now, timer.deadline);
    // Holds the function through the call: a one-shot's entry is erased below, and a periodic
    // callback may cancel its own timer.
    const std::shared_ptr<std::function<void()>> callback = timer.callback;
    if (timer.periodic) {
        // The next tick counts from the old deadline, and its new order number puts it behind
        // timers already set for that instant. Both change before the callback, which may erase
        // the entry.
        timer.deadline += timer.interval;
        timer.order = state->nextOrder++;
    } else {
        state->timers.erase(found);
    }
    (*callback)();
}

void VirtualClock::advance(Duration span) {
    const auto target = _state->now + std::max(span, Duration::zero());
    // Events run first, so timers they set within the span are fired too.
    drainEvents();
    // Searches afresh each time, because a callback may add or cancel timers. A 3 s periodic timer
    // set just before a 10 s advance fires at 3, 6 and 9 s, and the clock then stops at 10 s.
    while (const auto id = _earliestDue(target)) {
        _fire(*id);
        drainEvents();
    }
    // A callback may itself have advanced the clock past the target, and time must not step back.
    _state->now = std::max(_state->now, target);
    drainEvents();
}

bool VirtualClock::fireNextTimer() {
    const auto id = _earliestDue(std::chrono::steady_clock::time_point::max());
    if (!id) {
        return false;
    }
    _fire(*id);
    return true;
}

void VirtualClock::drainEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        return;
    }
    // A handler that keeps posting would never let the loop go idle; stop after a generous bound.
    constexpr int kMaxRounds = 10000;
    for (int round = 0; round < kMaxRounds; ++round) {
        // processEvents alone may hold deferred deletes back for an outer loop, so they are sent
        // explicitly, and once more after the round that finds nothing to do.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return;
        }
    }
}

std::size_t VirtualClock::pendingTimers() const { return _state->timers.size(); }

std::optional<std::chrono::steady_clock::time_point> VirtualClock::nextDeadline() const {
    const auto id = _earliestDue(std::chrono::steady_clock::time_point::max());
    if (!id) {
        return std::nullopt;
    }
    return _state->timers.at(*id).deadline;
}

}  // namespace vx
