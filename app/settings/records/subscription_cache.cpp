#include "app/settings/records/subscription_cache.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/log/log.h"
#include "app/settings/records/stored_values.h"

namespace vx {

using namespace storage_keys;

SubscriptionCache::SubscriptionCache(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock)
    : _store(std::move(store)), _clock(std::move(clock)) {}

std::optional<SubscriptionConfig> SubscriptionCache::read() const {
    const auto record = records::storedObject(*_store, kCachedSubscription);
    if (!record) return std::nullopt;
    const auto now = _clock->utcNow();
    try {
        return SubscriptionConfig::fromCacheJson(*record, now, _clock->localOffset(now));
    } catch (const SubscriptionFormatError& error) {
        // The reason names the shape only; the record itself is sensitive.
        logLine(log_tags::kSettingsStoreV1,
                "the cached subscription \"" + std::string(kCachedSubscription) + "\" is unreadable: " + error.what());
        return std::nullopt;
    }
}

QCoro::Task<> SubscriptionCache::write(const SubscriptionConfig& config) {
    return _store->setString(std::string(kCachedSubscription),
                             canonicalJson(config.toCacheJson(_clock->localOffset(config.fetchedAt))));
}

QCoro::Task<> SubscriptionCache::clear() { return _store->remove(std::string(kCachedSubscription)); }

}  // namespace vx
