#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/locations/location_choice.h"
#include "app/locations/vpn_location_catalog.h"

namespace vx {

enum class LocationTargetKind { defaultRoute, chosen, unavailable };

// Where a connect goes: the default route, the chosen location, or a chosen one that cannot be
// used now.
struct LocationTarget {
    LocationTargetKind kind = LocationTargetKind::defaultRoute;
    std::optional<std::string> locationId;

    bool operator==(const LocationTarget&) const = default;
};

std::string_view targetKindText(LocationTargetKind kind);

// The target for `account`, the account signed in now: a choice made by another account is the
// default route. A catalog that is not usable (missing, empty, too old) leaves the chosen id as it is.
LocationTarget resolveLocationTarget(const std::optional<VpnLocationCatalog>& catalog, const LocationChoice& choice,
                                     const std::optional<std::string>& account, VpnLocationCatalog::TimePoint now);

// The user texts about locations; a title of none reads as the generic words.
std::string locationConnectFailedMessage(const std::optional<std::string>& failedTitle,
                                         const std::optional<std::string>& alternativeTitle);
std::string locationUnavailableMessage(const std::optional<std::string>& failedTitle,
                                       const std::optional<std::string>& alternativeTitle);
std::string locationSwitchRecoveredMessage(const std::optional<std::string>& failedTitle,
                                           const std::optional<std::string>& connectedTitle);

}  // namespace vx
