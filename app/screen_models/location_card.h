#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/connection/state/vpn_state.h"
#include "app/locations/location_state.h"

namespace vx {

enum class LocationCardState { idle, selected, connecting, checking, connected, recovering, unavailable };

// One card of the server picker as it shows.
struct LocationCard {
    VpnLocation location;
    bool chosen = false;
    LocationCardState state = LocationCardState::idle;
    bool tappable = false;

    // The location's name as the card shows it.
    std::string title() const;
    std::string statusLabel() const;
    // A palette word.
    std::string labelColour() const;
    bool spinner() const;
    // "Германия · Frankfurt: Выбрано".
    std::string accessibleName() const;
    // The element key: "fullvpn_server_" and the location id.
    std::string objectName() const;

    bool operator==(const LocationCard&) const = default;
};

// The cards of the offered locations, in the offered order, for the current states and local time.
std::vector<LocationCard> locationCardsFor(const LocationState& locations, const VpnState& vpn,
                                           VpnLocationCatalog::TimePoint now);

}  // namespace vx
