/*
 * Converts between the setting variant and JSON, and filters a document down to the entries that
 * convert. readableSettingsEntries() passes each value through settingValueFromJson() and back, so
 * its result holds only shapes a setting can have.
 */
#include "app/settings/setting_value.h"

#include "app/foundation/log/log.h"
#include "app/foundation/json/json.h"

namespace vx {

Json settingValueToJson(const SettingValue& value) {
    // The held alternative picks the JSON type: a double 5.0 stays a float and does not turn into
    // an integer, which getDouble() would later read as absent.
    return std::visit([](const auto& held) { return Json(held); }, value);
}

std::optional<SettingValue> settingValueFromJson(const Json& value) {
    switch (value.type()) {
    case Json::value_t::boolean: return SettingValue(value.get<bool>());
    case Json::value_t::number_integer: return SettingValue(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775807 still fits the signed kind; one more is refused, as the cast would
        // turn it negative.
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return SettingValue(static_cast<std::int64_t>(number));
    }
    case Json::value_t::number_float: return SettingValue(value.get<double>());
    case Json::value_t::string: return SettingValue(value.get<std::string>());
    case Json::value_t::array: {
        std::vector<std::string> texts;
        for (const Json& item : value) {
            // One item that is not a text rejects the whole list instead of shortening it; an
            // empty array gives an empty list.
            if (!item.is_string()) return std::nullopt;
            texts.push_back(item.get<std::string>());
        }
        return SettingValue(std::move(texts));
    }
    default: return std::nullopt;
    }
}

Json readableSettingsEntries(const Json& document, std::string_view source) {
    Json entries = Json::object();
    for (const auto& [key, value] : document.items()) {
        if (auto readable = settingValueFromJson(value)) {
            entries[key] = settingValueToJson(*readable);
        } else {
            logLine(kSettingsStoreLogTag, std::string(source) + ": dropped the unreadable value of \"" + key + "\"");
        }
    }
    return entries;
}

}  // namespace vx
