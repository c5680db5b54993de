/*
 * Collects changes in a map ordered by key, where a value means put and an empty optional means
 * remove. Both applyTo() overloads replay them onto existing entries, and prefixed() makes the
 * copy whose keys suit the back end.
 */
#include "app/settings/settings_batch.h"

#include "app/foundation/json/json.h"

namespace vx {

SettingsBatch& SettingsBatch::put(std::string key, SettingValue value) {
    _changes.insert_or_assign(std::move(key), std::optional<SettingValue>(std::move(value)));
    return *this;
}

SettingsBatch& SettingsBatch::remove(std::string key) {
    // Replaces an earlier change of the same key, so a put of "a" followed by its removal leaves
    // one entry, the removal.
    _changes.insert_or_assign(std::move(key), std::nullopt);
    return *this;
}

const std::optional<SettingValue>* SettingsBatch::find(std::string_view key) const {
    const auto found = _changes.find(key);
    // Points into this batch's own map, so the result must not outlive the batch.
    return found == _changes.end() ? nullptr : &found->second;
}

std::vector<std::string> SettingsBatch::keys() const {
    std::vector<std::string> keys;
    keys.reserve(_changes.size());
    for (const auto& [key, change] : _changes) keys.push_back(key);
    return keys;
}

SettingsBatch SettingsBatch::prefixed(std::string_view prefix) const {
    SettingsBatch copy;
    for (const auto& [key, change] : _changes) copy._changes.emplace(std::string(prefix) + key, change);
    return copy;
}

void SettingsBatch::applyTo(SettingsMap& entries) const {
    for (const auto& [key, change] : _changes) {
        if (change) {
            entries.insert_or_assign(key, *change);
        } else {
            entries.erase(key);
        }
    }
}

void SettingsBatch::applyTo(Json& document) const {
    for (const auto& [key, change] : _changes) {
        if (change) {
            document[key] = settingValueToJson(*change);
        } else {
            // Erasing by key throws unless the document is an object, so a removal needs one even
            // when the key is absent.
            document.erase(key);
        }
    }
}

}  // namespace vx
