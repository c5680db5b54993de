/*
 * Answers questions about one state snapshot by working each out from its fields, with nothing
 * cached. The location pointers aim into this state's own catalog, so they must not outlive it or
 * a change to it.
 */
#include "app/locations/location_state.h"

namespace vx {

LocationTarget LocationState::target(VpnLocationCatalog::TimePoint now, const std::optional<std::string>& account) const {
    return resolveLocationTarget(catalog, choice, account, now);
}

const VpnLocation* LocationState::defaultLocation() const { return catalog ? catalog->defaultLocation() : nullptr; }

const VpnLocation* LocationState::chosenLocation() const {
    // Unlike target(), this ignores the catalog's age and the account. A chosen id the catalog
    // lacks gives null, not the default location.
    if (!catalog) return nullptr;
    return choice.location ? catalog->byId(choice.location) : catalog->defaultLocation();
}

std::optional<std::string> LocationState::connectedLocationId() const {
    // With nothing connected the optional is empty, which also differs from the marker, so none is
    // returned here.
    if (connectedLocation != kDefaultRouteMarker) return connectedLocation;
    const VpnLocation* location = defaultLocation();
    return location ? std::optional<std::string>(location->locationId) : std::nullopt;
}

std::optional<std::string> LocationState::titleOf(const std::optional<std::string>& locationId) const {
    if (!catalog) return std::nullopt;
    const VpnLocation* location = !locationId || *locationId == kDefaultRouteMarker ? catalog->defaultLocation()
                                                                                     : catalog->byId(locationId);
    return location ? std::optional<std::string>(location->title()) : std::nullopt;
}

std::vector<VpnLocation> LocationState::offered(VpnLocationCatalog::TimePoint now) const {
    std::vector<VpnLocation> list;
    if (!catalog || !catalog->usableAt(now)) return list;
    // Two passes keep catalog order within each group: default A, then B and C, comes out as B, C,
    // A.
    for (const VpnLocation& location : catalog->locations) {
        if (!location.isDefault) list.push_back(location);
    }
    for (const VpnLocation& location : catalog->locations) {
        if (location.isDefault) list.push_back(location);
    }
    return list;
}

}  // namespace vx
