#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/tunnel_config/subscription/subscription_config.h"

namespace vx {

// Far more than any configuration we ship; a larger asset is damaged, not read.
inline constexpr std::uintmax_t kMaxPackagedAssetBytes = 4194304;

// The text of a packaged asset by its path inside the asset folder; throws when it cannot be read
// or is larger than kMaxPackagedAssetBytes.
using PackagedAssetReader = std::function<std::string(std::string_view assetPath)>;

// Reads assets from `assetsDir` (the stage's data/assets).
PackagedAssetReader packagedAssetsIn(std::string assetsDir);

// The packaged fallback configuration of the subscription-based path, read and checked once and
// kept for the life of its owner; a failed load keeps nothing, so the next call reads again.
// UI thread only.
class FallbackConfig {
public:
    static constexpr std::string_view kAssetPath = "assets/singbox_fallback.json";

    FallbackConfig(PackagedAssetReader reader, std::shared_ptr<Clock> clock);

    // The configuration under `mode`, the label asked for now (also when it was loaded for another).
    // Fails with StateError while the asset still holds one of its secret placeholders or is no
    // JSON object; a missing asset or a JSON syntax error passes on as the reader or parser throws it.
    QCoro::Task<SubscriptionConfig> load(std::string mode);

private:
    PackagedAssetReader _reader;
    std::shared_ptr<Clock> _clock;
    std::optional<SubscriptionConfig> _loaded;
};

}  // namespace vx
