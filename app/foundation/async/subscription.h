#pragma once

#include <functional>

namespace vx {

// Ends one listening relationship when destroyed (or on cancel()). Move-only; a default-constructed
// subscription listens to nothing. The cancel function must tolerate its source being gone.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel);
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void cancel();
    bool active() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

}  // namespace vx
