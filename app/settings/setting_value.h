#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/foundation/json/json_types.h"
#include "app/foundation/log/log_tags.h"

namespace vx {

// The five kinds a setting can hold.
using SettingValue = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;
using SettingsMap = std::map<std::string, SettingValue>;

// Log tag of the settings store's diagnostics.
inline constexpr std::string_view kSettingsStoreLogTag = log_tags::kSettingsStoreV1;

// The fixed prefix the settings store puts before every key it hands to its back end.
inline constexpr std::string_view kSettingsKeyPrefix = "vx.";

Json settingValueToJson(const SettingValue& value);
// None for a value of another shape (null, an object, a list holding anything but texts).
std::optional<SettingValue> settingValueFromJson(const Json& value);

// The entries of a stored settings document. A value of no known kind is dropped with a log line
// naming its key (never its content), so one damaged entry cannot keep the rest from loading.
Json readableSettingsEntries(const Json& document, std::string_view source);

}  // namespace vx
