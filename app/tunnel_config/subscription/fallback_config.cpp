/*
 * Supplies a packaged configuration: a reader turns the asset path into text, and load checks,
 * parses and keeps the outcome. Callers get their own copy with the mode they asked for, while the
 * stored one stays as loaded. The clock is read only while loading, so later calls carry the same
 * fetch time.
 */
#include "app/tunnel_config/subscription/fallback_config.h"

#include <array>
#include <stdexcept>

#include "app/foundation/async/state_error.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "bounded_input/bounded_file.h"
#include "engine/utf8_path.h"

namespace vx {
namespace {

constexpr std::array<std::string_view, 3> kPlaceholders{"<PANEL_OBFS_PASSWORD>", "<PANEL_USER_UUID>",
                                                        "<SSH_PRIVATE_KEY>"};

}  // namespace

PackagedAssetReader packagedAssetsIn(std::string assetsDir) {
    return [assetsDir = std::move(assetsDir)](std::string_view assetPath) {
        // The asset path names its folder ("assets/..."); the folder itself is `assetsDir`.
        std::string_view inside = assetPath;
        // "assets/" is 7 characters long, so "assets/singbox_fallback.json" becomes
        // "singbox_fallback.json" below assetsDir.
        if (inside.starts_with("assets/")) inside.remove_prefix(7);
        const std::string file = assetsDir + "/" + std::string(inside);
        BoundedFile read = readBoundedFile(engine::pathFromUtf8(file), kMaxPackagedAssetBytes);
        if (read.status == BoundedFile::Status::tooLarge) {
            throw std::runtime_error("the packaged asset " + std::string(assetPath) + " is too large");
        }
        if (read.status != BoundedFile::Status::read) {
            throw std::runtime_error("the packaged asset " + std::string(assetPath) + " cannot be read");
        }
        // A member of a local variable is not moved implicitly on return, so without std::move the
        // whole text would be copied.
        return std::move(read.bytes);
    };
}

FallbackConfig::FallbackConfig(PackagedAssetReader reader, std::shared_ptr<Clock> clock)
    : _reader(std::move(reader)), _clock(std::move(clock)) {}

QCoro::Task<SubscriptionConfig> FallbackConfig::load(std::string mode) {
    if (!_loaded) {
        const std::string text = _reader(kAssetPath);
        for (const std::string_view placeholder : kPlaceholders) {
            // Searching the raw text before parsing finds a placeholder at any depth, also inside
            // a longer string.
            if (text.find(placeholder) != std::string::npos) {
                throw StateError("Bundled fallback config still contains the placeholder " + std::string(placeholder) +
                                 ". Rebuild the asset from the live /api/vpn/smart/singbox-sub endpoint after "
                                 "rotating the relevant panel secret (see docs/security/CAPTURED_SUBS_CLEANUP.md).");
            }
        }
        std::optional<Json> parsed = decodeUntrustedJson(text);
        if (!parsed || !parsed->is_object()) throw StateError("Bundled fallback is not a JSON object.");
        // Removed before the configuration is built, so raw does not carry this member.
        parsed->erase("_meta");
        _loaded =
            SubscriptionConfig::fromSingBox(std::make_shared<const Json>(std::move(*parsed)), mode, _clock->utcNow());
    }
    SubscriptionConfig config = *_loaded;
    config.mode = std::move(mode);
    co_return config;
}

}  // namespace vx
