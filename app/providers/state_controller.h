#pragma once

#include <functional>
#include <utility>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"

namespace vx {

// A controller that publishes one immutable state value. Subclasses change it only through
// setState; every call notifies the listeners, in the order they subscribed. The container calls
// dispose() once before dropping the controller; subclasses override it to cancel their timers and
// subscriptions and then call StateController::dispose(). After disposal setState does nothing.
//
// Coroutines of a controller take lifetime() before a wait and check it after: once it is
// cancelled, `this` may be gone.
template <typename S>
class StateController {
public:
    using State = S;

    explicit StateController(S initial) : _state(std::move(initial)) {}
    virtual ~StateController() = default;
    StateController(const StateController&) = delete;
    StateController& operator=(const StateController&) = delete;

    const S& state() const { return _state; }

    [[nodiscard]] Subscription listen(std::function<void(const S&)> onChange) {
        return _listeners.add(std::move(onChange));
    }

    virtual void dispose() {
        if (_lifetime.isCancelled()) {
            return;
        }
        _lifetime.cancel();
        _listeners.clear();
    }

    bool disposed() const { return _lifetime.isCancelled(); }
    CancellationToken lifetime() const { return _lifetime.token(); }

protected:
    void setState(S next) {
        if (disposed()) {
            return;
        }
        _state = std::move(next);
        const S published = _state;  // listeners may publish again while this round runs
        _listeners.notify(published);
    }

private:
    S _state;
    ListenerList<S> _listeners;
    CancellationSource _lifetime;
};

}  // namespace vx
