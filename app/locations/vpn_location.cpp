/*
 * Turns one catalog entry from JSON into a location and back, and derives its display texts.
 * Reading is lenient: odd members become empty text or false instead of errors, so callers must
 * check the id themselves. The country is upper-cased on reading, which both the name table and
 * the flag rely on.
 */
#include "app/locations/vpn_location.h"

#include <algorithm>
#include <map>

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"

namespace vx {
namespace {

// A value that is not a string is kept as its JSON text, so an id sent as the number 12 reads as
// "12".
std::string textForm(const Json& object, const char* key) {
    const Json* value = memberAt(object, key);
    if (!value || value->is_null()) return "";
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

// Always writes the four-byte UTF-8 form, so it is right only for code points from 0x10000 to
// 0x10FFFF.
void appendUtf8(std::string& out, char32_t cp) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

}  // namespace

VpnLocation VpnLocation::fromJson(const Json& value) {
    VpnLocation location;
    if (!value.is_object()) return location;
    location.locationId = textForm(value, "location_id");
    location.country = textForm(value, "country");
    // The unsigned char parameter matters: passing a negative char to toupper is undefined
    // behavior.
    std::transform(location.country.begin(), location.country.end(), location.country.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    location.city = textForm(value, "city");
    const Json* available = memberAt(value, "available");
    // The type is checked first because get<bool>() throws on another type; 1 or "true" therefore
    // reads as false.
    location.available = available && available->is_boolean() && available->get<bool>();
    const Json* isDefault = memberAt(value, "default");
    location.isDefault = isDefault && isDefault->is_boolean() && isDefault->get<bool>();
    return location;
}

// The keys must match those fromJson reads, since stored catalogs are read back through it.
Json VpnLocation::toJson() const {
    return Json{{"location_id", locationId}, {"country", country}, {"city", city}, {"available", available},
                {"default", isDefault}};
}

std::string VpnLocation::countryName() const {
    static const std::map<std::string, std::string> kNames = {
        {"LT", "Литва"},    {"LV", "Латвия"},      {"EE", "Эстония"},     {"FI", "Финляндия"}, {"SE", "Швеция"},
        {"NO", "Норвегия"}, {"DE", "Германия"},    {"NL", "Нидерланды"},  {"PL", "Польша"},    {"FR", "Франция"},
        {"GB", "Великобритания"}, {"CH", "Швейцария"}, {"AT", "Австрия"}, {"CZ", "Чехия"},     {"KZ", "Казахстан"},
        {"TR", "Турция"},   {"AM", "Армения"},     {"GE", "Грузия"},      {"RS", "Сербия"},    {"US", "США"},
        {"KR", "Южная Корея"}, {"JP", "Япония"},   {"SG", "Сингапур"},    {"HK", "Гонконг"},
    };
    const auto found = kNames.find(country);
    return found == kNames.end() ? country : found->second;
}

std::string VpnLocation::title() const { return city.empty() ? countryName() : countryName() + " · " + city; }

std::string VpnLocation::flag() const {
    // size() counts bytes, so one two-byte non-ASCII letter passes that test and is stopped by the
    // A to Z check.
    const bool letters = country.size() == 2 && std::all_of(country.begin(), country.end(), [](char c) {
                             return c >= 'A' && c <= 'Z';
                         });
    if (!letters) return "🌐";
    std::string out;
    // The offset moves 'A' to the first regional indicator. For 'D', 68 + 127397 = 127465
    // (0x1F1E9), written as F0 9F 87 A9.
    for (const char c : country) appendUtf8(out, static_cast<char32_t>(c) + 127397);
    return out;
}

}  // namespace vx
