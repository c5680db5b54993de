#include "app/ui/shell/channel_deep_link_source.h"

#include <map>

#include "contract/app_links_channel.h"

namespace vx::ui {

struct ChannelDeepLinkSource::Listeners {
    std::map<int, std::function<void(std::string)>> entries;
    int next = 0;
    bool listening = false;
};

ChannelDeepLinkSource::ChannelDeepLinkSource(engine::BinaryMessenger& messenger, std::vector<std::string> arguments)
    : _initial(startLinkOf(arguments)),
      _channel(messenger, std::string(contract::app_links::kChannel)),
      _listeners(std::make_shared<Listeners>()) {}

ChannelDeepLinkSource::~ChannelDeepLinkSource() {
    if (_listeners->listening) _channel.cancel();
}

std::optional<std::string> ChannelDeepLinkSource::startLinkOf(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1 || arguments[0].empty() || arguments[0].find(':') == std::string::npos) return std::nullopt;
    return arguments[0];
}

QCoro::Task<std::optional<std::string>> ChannelDeepLinkSource::initialLink() {
    // Delivered once.
    co_return std::exchange(_initial, std::nullopt);
}

Subscription ChannelDeepLinkSource::listen(std::function<void(std::string)> onLink) {
    const int id = _listeners->next++;
    _listeners->entries.emplace(id, std::move(onLink));
    if (!_listeners->listening) {
        _listeners->listening = true;
        std::weak_ptr<Listeners> weak = _listeners;
        engine::EventChannel::Listener listener;
        listener.onEvent = [weak](const engine::Value& event) {
            const auto listeners = weak.lock();
            if (!listeners || !event.isString()) return;
            // A copy: a listener may end its subscription while it runs.
            const auto entries = listeners->entries;
            for (const auto& [key, call] : entries) call(event.as<std::string>());
        };
        _channel.listen({}, std::move(listener));
    }
    std::weak_ptr<Listeners> weak = _listeners;
    return Subscription([weak, id] {
        if (const auto listeners = weak.lock()) listeners->entries.erase(id);
    });
}

}  // namespace vx::ui
