#pragma once
// The platform's link delivery as a test drives it: the test hands links over as a later launch
// would.

#include <functional>
#include <optional>
#include <string>

#include "app/deep_links/deep_link_service.h"

namespace vx::test {

class HandedLinks final : public DeepLinkSource {
public:
    std::function<void(std::string)> onLink;
    QCoro::Task<std::optional<std::string>> initialLink() override { co_return std::nullopt; }
    Subscription listen(std::function<void(std::string)> listener) override {
        onLink = std::move(listener);
        return Subscription([this] { onLink = nullptr; });
    }
};

}  // namespace vx::test
