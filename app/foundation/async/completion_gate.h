#pragma once

#include <coroutine>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"

namespace vx {

// A one-shot event many coroutines can wait for. Waiters resume inside complete(), in the order
// they began waiting. A bounded wait takes itself off the list when its time runs out, so nothing
// stays suspended behind an event that never comes. UI thread only.
class CompletionGate {
public:
    CompletionGate();
    bool completed() const;
    void complete();

    QCoro::Task<> wait() const;
    // True when the gate completed within `limit`, false when the time ran out.
    QCoro::Task<bool> waitFor(Clock& clock, Clock::Duration limit) const;

    struct Waiter;
    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace vx
