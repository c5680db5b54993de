/*
 * Builds the location catalog from a backend answer or from stored text, writes it back to text,
 * and answers lookups and freshness. Both readers give none when the whole is malformed but skip
 * single entries that are not objects. Lookups scan in list order, so the first match wins among
 * duplicates, and their pointers last only while the list is unchanged.
 */
#include "app/locations/vpn_location_catalog.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/saturating_time.h"

namespace vx {

const VpnLocation* VpnLocationCatalog::defaultLocation() const {
    for (const VpnLocation& location : locations) {
        if (location.isDefault) return &location;
    }
    return nullptr;
}

const VpnLocation* VpnLocationCatalog::byId(const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    for (const VpnLocation& location : locations) {
        if (location.locationId == *id) return &location;
    }
    return nullptr;
}

bool VpnLocationCatalog::usableAt(TimePoint now) const {
    // A fetch time in the future must be refused before the span is taken: a negative span would
    // pass the limit below. An age of exactly 24 hours still counts as usable.
    if (locations.empty() || fetchedAt > now) return false;
    return saturatingSpan(now, fetchedAt) <= kUsableFor;
}

std::optional<VpnLocationCatalog> VpnLocationCatalog::fromResponse(const Json& answer, TimePoint now) {
    if (!answer.is_object() || !isTextAt(answer, "status", "ok")) return std::nullopt;
    const Json* list = arrayAt(answer, "locations");
    if (!list) return std::nullopt;
    VpnLocationCatalog catalog{.locations = {}, .fetchedAt = now};
    for (const Json& element : *list) {
        if (!element.is_object()) continue;
        VpnLocation location = VpnLocation::fromJson(element);
        // An entry without an id could not be chosen or found again, so it is dropped. An answer
        // may thus give an empty catalog, which usableAt() refuses.
        if (!location.locationId.empty()) catalog.locations.push_back(std::move(location));
    }
    return catalog;
}

std::optional<VpnLocationCatalog> VpnLocationCatalog::decode(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    // A failed decode becomes a discarded value, so one check covers both failures.
    const Json record = decodeUntrustedJson(*text).value_or(Json(Json::value_t::discarded));
    if (record.is_discarded() || !record.is_object()) return std::nullopt;
    VpnLocationCatalog catalog;
    // A missing list gives an empty catalog, while a member of another type rejects the whole
    // record.
    if (const Json* list = memberAt(record, "locations")) {
        if (!list->is_array()) return std::nullopt;
        for (const Json& element : *list) {
            if (element.is_object()) catalog.locations.push_back(VpnLocation::fromJson(element));
        }
    }
    const std::string* fetchedAt = stringAt(record, "fetched_at");
    const std::optional<TimePoint> at = fetchedAt ? parseIsoDateTime(*fetchedAt) : std::nullopt;
    // Without a fetch time the age cannot be judged, so the record is dropped.
    if (!at) return std::nullopt;
    catalog.fetchedAt = *at;
    return catalog;
}

std::string VpnLocationCatalog::encode() const {
    Json list = Json::array();
    for (const VpnLocation& location : locations) list.push_back(location.toJson());
    return Json{{"fetched_at", formatIsoUtc(fetchedAt)}, {"locations", std::move(list)}}.dump();
}

}  // namespace vx
