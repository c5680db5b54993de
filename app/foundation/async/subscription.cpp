#include "app/foundation/async/subscription.h"

#include <utility>

namespace vx {

Subscription::Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}

Subscription::Subscription(Subscription&& other) noexcept : _cancel(std::exchange(other._cancel, {})) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        cancel();
        _cancel = std::exchange(other._cancel, {});
    }
    return *this;
}

Subscription::~Subscription() { cancel(); }

void Subscription::cancel() {
    // Taken out first: the cancel function may destroy whatever owns this subscription.
    if (auto cancelNow = std::exchange(_cancel, {})) {
        cancelNow();
    }
}

}  // namespace vx
