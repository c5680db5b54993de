/*
 * Removes the cached entitlement answer together with its fetch time, so that neither is left in
 * the store to be read without the other.
 */
#include "app/settings/records/entitlement_cache.h"

#include "app/settings/settings_table.h"

namespace vx {

using namespace storage_keys;

EntitlementCache::EntitlementCache(std::shared_ptr<SettingsStore> store) : _store(std::move(store)) {}

QCoro::Task<> EntitlementCache::clear() {
    SettingsBatch batch;
    batch.remove(std::string(kEntitlementCacheJson));
    batch.remove(std::string(kEntitlementCacheFetchedAt));
    return _store->apply(std::move(batch));
}

}  // namespace vx
