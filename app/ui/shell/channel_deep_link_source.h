#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/deep_links/deep_link_service.h"
#include "engine/binary_messenger.h"
#include "engine/event_channel.h"

namespace vx::ui {

// The links the application opens: the one the process was started with (its only argument, when
// that holds ":") and every link a later launch handed over, from the links channel. UI thread.
class ChannelDeepLinkSource final : public DeepLinkSource {
public:
    ChannelDeepLinkSource(engine::BinaryMessenger& messenger, std::vector<std::string> arguments);
    ~ChannelDeepLinkSource() override;

    QCoro::Task<std::optional<std::string>> initialLink() override;
    [[nodiscard]] Subscription listen(std::function<void(std::string)> onLink) override;

    // The start link among the executable's arguments, by the same rule the hand-over uses.
    static std::optional<std::string> startLinkOf(const std::vector<std::string>& arguments);

private:
    struct Listeners;
    std::optional<std::string> _initial;
    engine::EventChannel _channel;
    std::shared_ptr<Listeners> _listeners;
};

}  // namespace vx::ui
