/*
 * Shares one cancelled flag and its callbacks between a source and its tokens, so cancelling the
 * source reaches every token made from it.
 */
#include "app/foundation/async/cancellation.h"

#include <utility>

namespace vx {

bool CancellationToken::isCancelled() const { return _state && _state->cancelled; }

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw CancelledError();
    }
}

Subscription CancellationToken::onCancel(std::function<void()> callback) const {
    // A default token can never be cancelled, so the callback is dropped.
    if (!_state) {
        return {};
    }
    if (_state->cancelled) {
        callback();
        return {};
    }
    return _state->callbacks.add(std::move(callback));
}

CancellationSource::CancellationSource() : _state(std::make_shared<CancellationToken::State>()) {}

void CancellationSource::cancel() {
    if (_state->cancelled) {
        return;
    }
    // Set before the callbacks run, so they see the token as cancelled and a nested cancel()
    // returns at once.
    _state->cancelled = true;
    // Keeps the state alive if a callback destroys the source.
    const std::shared_ptr<CancellationToken::State> state = _state;
    state->callbacks.notify();
    state->callbacks.clear();
}

}  // namespace vx
