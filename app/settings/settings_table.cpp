/*
 * Answers from kSettingsTable which row a stored key belongs to, whether its value is sensitive
 * and which keys a reset removes. perLocationKey() builds the "base@id" form that inFamily()
 * recognises, and a compile-time check rejects table keys that would make the match ambiguous.
 */
#include "app/settings/settings_table.h"

namespace vx {

namespace {

constexpr char kLocationSeparator = '@';

bool clears(const SettingRow& row, SettingsReset reset) {
    return reset == SettingsReset::logout ? row.clearedOnLogout : row.clearedByClearCache;
}

bool inFamily(std::string_view storedKey, const SettingRow& row) {
    // The length test keeps the index below in range and leaves the bare key to its exact row.
    // "cached_fullvpn_issue_v1@fi-hel" matches, while "cached_fullvpn_issue_v10" fails on the '0'.
    return storedKey.size() > row.key.size() && storedKey.starts_with(row.key) &&
           storedKey[row.key.size()] == kLocationSeparator;
}

// No two rows of one shape share a key, and no key of one row is the location key of another.
constexpr bool tableIsConsistent() {
    for (std::size_t i = 0; i < kSettingsTable.size(); ++i) {
        for (std::size_t j = i + 1; j < kSettingsTable.size(); ++j) {
            const SettingRow& a = kSettingsTable[i];
            const SettingRow& b = kSettingsTable[j];
            // One key may have two rows of different shape, as kCachedIssue does for the default
            // route and for locations.
            if (a.key == b.key && a.shape == b.shape) return false;
        }
        if (kSettingsTable[i].key.find(kLocationSeparator) != std::string_view::npos) return false;
    }
    return true;
}
static_assert(tableIsConsistent(), "the settings table names a key twice or a key with '@'");

}  // namespace

const SettingRow* settingRowOfStoredKey(std::string_view storedKey) {
    for (const SettingRow& row : kSettingsTable) {
        if (row.shape == KeyShape::exact ? storedKey == row.key : inFamily(storedKey, row)) return &row;
    }
    return nullptr;
}

bool isSensitiveSetting(std::string_view storedKey) {
    const SettingRow* row = settingRowOfStoredKey(storedKey);
    // A key of no row counts as not sensitive, so a new secret is covered only once its row says
    // so.
    return row && row->sensitive;
}

SettingsBatch settingsResetBatch(SettingsReset reset, const std::set<std::string>& storedKeys) {
    SettingsBatch batch;
    for (const SettingRow& row : kSettingsTable) {
        if (!clears(row, reset)) continue;
        if (row.shape == KeyShape::exact) {
            batch.remove(std::string(row.key));
            continue;
        }
        for (const std::string& key : storedKeys) {
            // Location ids are not in the table, so only the stored keys can name them. On
            // clearCache the "@" entries of kLastGoodEntry go while its bare key stays.
            if (inFamily(key, row)) batch.remove(key);
        }
    }
    return batch;
}

std::string perLocationKey(std::string_view base, const std::optional<std::string>& locationId) {
    std::string key(base);
    // An empty id is not the same as none: it gives "base@", which still belongs to the
    // per-location family.
    if (locationId) key += kLocationSeparator + *locationId;
    return key;
}

}  // namespace vx
