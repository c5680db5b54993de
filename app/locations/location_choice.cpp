/*
 * Converts a location choice to and from its stored JSON record, which names its owner so that one
 * account never takes over another's choice.
 */
#include "app/locations/location_choice.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/untrusted_json.h"

namespace vx {

LocationChoice LocationChoice::decodeFor(const std::optional<std::string>& text,
                                         const std::optional<std::string>& account) {
    LocationChoice choice{.account = account, .location = std::nullopt};
    if (!text || text->empty() || !account) return choice;
    // Text that does not parse becomes a discarded value, so a single test below covers both bad
    // JSON and a record that is no object.
    const Json record = decodeUntrustedJson(*text).value_or(Json(Json::value_t::discarded));
    if (record.is_discarded() || !record.is_object()) return choice;
    const std::string* owner = stringAt(record, "account");
    if (!owner || *owner != *account) return choice;
    const std::string* location = stringAt(record, "location");
    // An empty string counts as no location, which means the default route.
    if (location && !location->empty()) choice.location = *location;
    return choice;
}

std::string LocationChoice::encode() const {
    return Json{{"account", account ? Json(*account) : Json()}, {"location", location ? Json(*location) : Json()}}.dump();
}

}  // namespace vx
