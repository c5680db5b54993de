#include "app/settings/settings_table.h"

namespace vx {

namespace {

constexpr char kLocationSeparator = '@';

bool clears(const SettingSpec& spec, SettingsReset reset) {
    return reset == SettingsReset::logout ? spec.clearedOnLogout : spec.clearedByClearCache;
}

bool inFamily(std::string_view storedKey, const SettingSpec& spec) {
    return storedKey.size() > spec.key.size() && storedKey.starts_with(spec.key) &&
           storedKey[spec.key.size()] == kLocationSeparator;
}

// No two rows of one shape share a key, and no key of one row is the location key of another.
constexpr bool tableIsConsistent() {
    for (std::size_t i = 0; i < kSettingsTable.size(); ++i) {
        for (std::size_t j = i + 1; j < kSettingsTable.size(); ++j) {
            const SettingSpec& a = kSettingsTable[i];
            const SettingSpec& b = kSettingsTable[j];
            if (a.key == b.key && a.shape == b.shape) return false;
        }
        if (kSettingsTable[i].key.find(kLocationSeparator) != std::string_view::npos) return false;
    }
    return true;
}
static_assert(tableIsConsistent(), "the settings table names a key twice or a key with '@'");

}  // namespace

const SettingSpec* settingSpecOfStoredKey(std::string_view storedKey) {
    for (const SettingSpec& spec : kSettingsTable) {
        if (spec.shape == KeyShape::exact ? storedKey == spec.key : inFamily(storedKey, spec)) return &spec;
    }
    return nullptr;
}

bool isSensitiveSetting(std::string_view storedKey) {
    const SettingSpec* spec = settingSpecOfStoredKey(storedKey);
    return spec && spec->sensitive;
}

SettingsBatch settingsResetBatch(SettingsReset reset, const std::set<std::string>& storedKeys) {
    SettingsBatch batch;
    for (const SettingSpec& spec : kSettingsTable) {
        if (!clears(spec, reset)) continue;
        if (spec.shape == KeyShape::exact) {
            batch.remove(std::string(spec.key));
            continue;
        }
        for (const std::string& key : storedKeys) {
            if (inFamily(key, spec)) batch.remove(key);
        }
    }
    return batch;
}

std::string perLocationKey(std::string_view base, const std::optional<std::string>& locationId) {
    std::string key(base);
    if (locationId) key += kLocationSeparator + *locationId;
    return key;
}

}  // namespace vx
