#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"

namespace vx {

// Thrown by CancellationToken::throwIfCancelled.
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

class CancellationSource;

// A cheap shared flag that long-running coroutines check after each wait. Callbacks registered with
// onCancel run once, inside CancellationSource::cancel(), in registration order. A default token is
// never cancelled. UI thread only.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `callback` at once when already cancelled (and returns an empty subscription); otherwise
    // when cancelled, unless the subscription has ended first.
    [[nodiscard]] Subscription onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    struct State {
        bool cancelled = false;
        ListenerList<> callbacks;
    };
    explicit CancellationToken(std::shared_ptr<State> state) : _state(std::move(state)) {}

    std::shared_ptr<State> _state;
};

// Owns the flag. Copies share it; destroying a source does not cancel.
class CancellationSource {
public:
    CancellationSource();

    CancellationToken token() const { return CancellationToken(_state); }
    bool isCancelled() const { return _state->cancelled; }
    // Idempotent: only the first call runs the callbacks.
    void cancel();

private:
    std::shared_ptr<CancellationToken::State> _state;
};

}  // namespace vx
