/*
 * Shared reading helpers for the typed records. The first two consult the store and then the
 * default held in a settings table row, and storedObject turns stored text into a JSON object. The
 * rest convert single members. Bad input gives none, false or null instead of an error, so callers
 * check the result.
 */
#include "app/settings/records/stored_values.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/time/iso_time.h"

namespace vx::records {

bool flagOrDefault(const SettingsStore& store, const SettingRow& row) {
    if (const auto stored = store.getBool(row.key)) return *stored;
    // The default can hold one of several types; get_if gives null for any other than bool, and
    // the flag is then false.
    const bool* fallback = std::get_if<bool>(&row.fallback);
    return fallback && *fallback;
}

std::optional<std::int64_t> integerOrDefault(const SettingsStore& store, const SettingRow& row) {
    if (const auto stored = store.getInt(row.key)) return stored;
    // A row whose default is not an integer gives none, and the caller picks its own value, as
    // liteModeChoice does with 0.
    if (const std::int64_t* fallback = std::get_if<std::int64_t>(&row.fallback)) return *fallback;
    return std::nullopt;
}

std::optional<std::string> storedText(const SettingsStore& store, std::string_view key) { return store.getString(key); }

std::optional<Json> storedObject(const SettingsStore& store, std::string_view key) {
    const auto text = store.getString(key);
    if (!text || text->empty()) return std::nullopt;
    // A failed decoding is replaced by a discarded value, so the object check below rejects bad
    // text, arrays and plain values alike.
    Json record = decodeUntrustedJson(*text).value_or(Json(Json::value_t::discarded));
    if (!record.is_object()) return std::nullopt;
    return record;
}

std::optional<TimePoint> timeAt(const Json& record, std::string_view key) {
    const std::string* text = stringAt(record, key);
    // No local offset is passed to the parser here, unlike for the expiry in FullVpnIssueCache.
    return text ? parseIsoDateTime(*text) : std::nullopt;
}

std::optional<std::string> textOrNone(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// The counterpart of textOrNone: chained, the two keep text and turn a missing member or one of
// another kind into null.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace vx::records
