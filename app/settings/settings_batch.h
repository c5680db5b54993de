#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/json/json_types.h"
#include "app/settings/setting_value.h"

namespace vx {

// Puts and removes that are stored together as one write, all or nothing. A key changed twice keeps
// its last change. The store's batches name keys without the back end's prefix; the batches a back
// end receives name them with it.
class SettingsBatch {
public:
    using Changes = std::map<std::string, std::optional<SettingValue>, std::less<>>;

    SettingsBatch& put(std::string key, SettingValue value);
    SettingsBatch& remove(std::string key);

    bool empty() const { return _changes.empty(); }
    std::size_t size() const { return _changes.size(); }
    // Per key: the new value, or none for a removal.
    const Changes& changes() const { return _changes; }
    // The change of `key`: null when the batch leaves it alone, else its value or none (removed).
    const std::optional<SettingValue>* find(std::string_view key) const;
    // The changed keys, in order: for failure texts and logs (never the values).
    std::vector<std::string> keys() const;

    // The same changes with `prefix` before every key.
    SettingsBatch prefixed(std::string_view prefix) const;
    void applyTo(SettingsMap& entries) const;
    void applyTo(Json& document) const;

private:
    Changes _changes;
};

}  // namespace vx
