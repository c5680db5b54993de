#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/locations/location_target.h"

namespace vx {

// What the location controller publishes.
struct LocationState {
    std::optional<VpnLocationCatalog> catalog;
    LocationChoice choice;
    bool loading = false;
    bool unreachable = false;
    // The location the tunnel last connected to; "<default>" for the default route.
    std::optional<std::string> connectedLocation;
    // Raised by one whenever the choice changes.
    std::int64_t generation = 0;

    // Where a connect of `account` (the account signed in now) goes.
    LocationTarget target(VpnLocationCatalog::TimePoint now, const std::optional<std::string>& account) const;
    const VpnLocation* defaultLocation() const;
    const VpnLocation* chosenLocation() const;
    std::optional<std::string> connectedLocationId() const;
    std::optional<std::string> titleOf(const std::optional<std::string>& locationId) const;
    // The picker's list: the other locations in catalog order, then the default ones.
    std::vector<VpnLocation> offered(VpnLocationCatalog::TimePoint now) const;

    bool operator==(const LocationState&) const = default;
};

}  // namespace vx
