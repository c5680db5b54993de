#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/json/json_types.h"
#include "app/settings/settings_store.h"
#include "app/settings/settings_table.h"

// What the typed records share: reads that fall back to the settings table's defaults, and the
// small conversions of their JSON records. Reads only; none of these writes.
namespace vx::records {

using TimePoint = std::chrono::system_clock::time_point;

// The stored flag, else the table's default of `row` (false when it names none).
// The store's writers take the key as a std::string.
inline std::string keyText(std::string_view key) { return std::string(key); }
bool flagOrDefault(const SettingsStore& store, const SettingRow& row);
// The stored number, else the table's default of `row` (none when it names none).
std::optional<std::int64_t> integerOrDefault(const SettingsStore& store, const SettingRow& row);
std::optional<std::string> storedText(const SettingsStore& store, std::string_view key);

// The JSON object stored as text under `key`: none when absent, empty or no JSON object.
std::optional<Json> storedObject(const SettingsStore& store, std::string_view key);

// The time in the member `key` (ISO 8601); none when missing or unreadable.
std::optional<TimePoint> timeAt(const Json& record, std::string_view key);
std::optional<std::string> textOrNone(const Json* value);
Json textOrNull(const std::optional<std::string>& text);

// How a stored record stands for the one asking.
enum class RecordState {
    absent,  // nothing readable is stored
    usable,
    unusable,  // stored for this account and still fresh, but its content cannot be used: kept
    stale,     // another account's, too old, expired or for another location: a purge removes it
};

}  // namespace vx::records
