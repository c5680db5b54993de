/*
 * Tracks the running apply and the one request waiting behind it, and measures the time left until
 * the connect deadline.
 */
#include "app/connection/controller/request_queue.h"

#include <algorithm>

namespace vx {

RequestQueue::RequestQueue(std::shared_ptr<Clock> clock) : _clock(std::move(clock)) {}

void RequestQueue::beginApply(bool continuation) {
    _applyInFlight = true;
    // A continuation keeps a deadline that is still set; after closeBudget() it gets a fresh 30
    // seconds.
    if (!(continuation && _connectDeadline)) {
        _connectDeadline = _clock->monotonicNow() + kConnectBudget;
    }
    if (!continuation) {
        ++_attemptId;
    }
}

RequestQueue::Waiting RequestQueue::takeWaiting() {
    const Waiting next = _waiting.value_or(Waiting{});
    _waiting.reset();
    _applyInFlight = false;
    return next;
}

std::optional<VpnMode> RequestQueue::pendingMode() const {
    return _waiting ? std::optional<VpnMode>(_waiting->mode) : std::nullopt;
}

RequestQueue::Duration RequestQueue::budgetLeft(Duration cap) const {
    if (!_connectDeadline) {
        return cap;
    }
    const Duration left = *_connectDeadline - _clock->monotonicNow();
    // A passed deadline gives zero, not a negative wait; 12 seconds left with a cap of 5 gives 5.
    return std::clamp(left, Duration::zero(), cap);
}

}  // namespace vx
