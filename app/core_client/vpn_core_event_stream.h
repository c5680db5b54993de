#pragma once

#include <functional>
#include <utility>

#include "app/core_client/vpn_core_event.h"
#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"

namespace vx {

// The one shared stream of core events. The source is asked to start delivering when the first
// listener ever subscribes, and is never asked to stop: an event that arrives while nobody
// listens is lost. Listeners hear each event in the order it was delivered. UI thread only.
class VpnCoreEventStream {
public:
    explicit VpnCoreEventStream(std::function<void()> startSource = {}) : _startSource(std::move(startSource)) {}

    [[nodiscard]] Subscription listen(std::function<void(const VpnCoreEvent&)> onEvent) {
        Subscription subscription = _listeners.add(std::move(onEvent));
        if (auto start = std::exchange(_startSource, {})) {
            start();
        }
        return subscription;
    }

    void deliver(const VpnCoreEvent& event) const { _listeners.notify(event); }

    std::size_t listenerCount() const { return _listeners.size(); }

private:
    std::function<void()> _startSource;
    ListenerList<VpnCoreEvent> _listeners;
};

}  // namespace vx
