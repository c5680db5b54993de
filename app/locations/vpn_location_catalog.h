#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/json/json_types.h"
#include "app/locations/vpn_location.h"

namespace vx {

// The locations the backend offers, in its order, stamped with when they were fetched.
struct VpnLocationCatalog {
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr std::chrono::hours kUsableFor{24};

    std::vector<VpnLocation> locations;
    TimePoint fetchedAt;

    const VpnLocation* defaultLocation() const;
    const VpnLocation* byId(const std::optional<std::string>& id) const;
    // Has locations and was fetched at most 24 h before `now`. A fetch time after `now` (the
    // clock was set back) does not count as fresh.
    bool usableAt(TimePoint now) const;

    // Only an answer with "status" "ok" and a "locations" list gives a catalog.
    static std::optional<VpnLocationCatalog> fromResponse(const Json& answer, TimePoint now);
    // None for an absent, empty or unreadable record; never an error.
    static std::optional<VpnLocationCatalog> decode(const std::optional<std::string>& text);
    std::string encode() const;

    bool operator==(const VpnLocationCatalog&) const = default;
};

}  // namespace vx
