#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vx::test {

// Polls `condition` until it holds or `limit` of real time has passed; true when it held. For
// what another thread or process does; a timer of our own is moved with the virtual clock instead.
// `between` runs before every poll (a Qt event loop pass, say).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30),
                       const std::function<void()>& between = {}) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (between) between();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vx::test
