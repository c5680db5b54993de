/*
 * Keeps one downloaded configuration as JSON under a single key, so each write replaces the
 * previous copy whatever its account or mode. write and writeFor differ only in the account that
 * writeFor adds, and readFor accepts a copy only when that account matches. Decoding happens in
 * read, which readFor calls after its account check. The clock supplies the local offset needed to
 * convert the fetch time both ways.
 */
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
    // The offset is taken at the fetch time and not at now, since the two can differ, for example
    // across a daylight saving change.
    return _store->setString(std::string(kCachedSubscription),
                             canonicalJson(config.toCacheJson(_clock->localOffset(config.fetchedAt))));
}

namespace {
constexpr std::string_view kAccountKey = "chat_id";
}  // namespace

// Checks the account on the raw record first, so another account's copy is turned away before it
// is decoded or logged as unreadable. The mode is compared afterwards, because it is known only
// from the decoded configuration.
std::optional<SubscriptionConfig> SubscriptionCache::readFor(std::string_view accountId, std::string_view mode) const {
    const auto record = records::storedObject(*_store, kCachedSubscription);
    if (!record) return std::nullopt;
    const auto account = record->find(kAccountKey);
    // The kind is tested before get_ref, which throws when the value is not a string.
    if (account == record->end() || !account->is_string() || account->get_ref<const std::string&>() != accountId) {
        return std::nullopt;
    }
    std::optional<SubscriptionConfig> config = read();
    if (!config || config->mode != mode) return std::nullopt;
    return config;
}

QCoro::Task<> SubscriptionCache::writeFor(const SubscriptionConfig& config, std::string accountId) {
    Json record = config.toCacheJson(_clock->localOffset(config.fetchedAt));
    // Added beside the configuration's own members, so read hands it to fromCacheJson along with
    // them.
    record[std::string(kAccountKey)] = std::move(accountId);
    return _store->setString(std::string(kCachedSubscription), canonicalJson(record));
}

QCoro::Task<> SubscriptionCache::clear() { return _store->remove(std::string(kCachedSubscription)); }

}  // namespace vx
