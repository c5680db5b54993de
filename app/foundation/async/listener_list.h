#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "app/foundation/async/subscription.h"

namespace vx {

// Callbacks in registration order, safe against changes while notifying: a listener removed by an
// earlier one is not called, one added meanwhile waits for the next notification, and the list's
// owner may be destroyed by a callback. Single-threaded.
template <typename... Args>
class ListenerList {
public:
    using Callback = std::function<void(const Args&...)>;

    [[nodiscard]] Subscription add(Callback callback) {
        const std::uint64_t id = _registry->nextId++;
        _registry->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
        return Subscription([weak = std::weak_ptr<Registry>(_registry), id] {
            if (auto registry = weak.lock()) {
                registry->callbacks.erase(id);
            }
        });
    }

    void notify(const Args&... args) const {
        const std::shared_ptr<Registry> registry = _registry;  // outlives `this` if a callback ends it
        std::vector<std::uint64_t> ids;
        ids.reserve(registry->callbacks.size());
        for (const auto& [id, callback] : registry->callbacks) {
            ids.push_back(id);
        }
        for (const std::uint64_t id : ids) {
            const auto found = registry->callbacks.find(id);
            if (found == registry->callbacks.end()) {
                continue;
            }
            const std::shared_ptr<Callback> callback = found->second;
            (*callback)(args...);
        }
    }

    std::size_t size() const { return _registry->callbacks.size(); }
    bool empty() const { return _registry->callbacks.empty(); }
    void clear() { _registry->callbacks.clear(); }

private:
    struct Registry {
        std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
        std::uint64_t nextId = 1;
    };
    std::shared_ptr<Registry> _registry = std::make_shared<Registry>();
};

}  // namespace vx
