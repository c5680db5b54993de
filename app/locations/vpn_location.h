#pragma once

#include <string>

#include "app/foundation/json/json_types.h"

namespace vx {

// One server location of the catalog.
struct VpnLocation {
    std::string locationId;
    std::string country;  // upper case
    std::string city;
    bool available = false;
    bool isDefault = false;

    // Missing members read as empty; "available" and "default" only as the JSON value true.
    static VpnLocation fromJson(const Json& value);
    Json toJson() const;

    // The Russian name of the country, or the code itself for one not in the table.
    std::string countryName() const;
    // "Германия · Frankfurt", or the country name alone without a city.
    std::string title() const;
    // The two regional indicator symbols of a two-letter code, else the globe.
    std::string flag() const;

    bool operator==(const VpnLocation&) const = default;
};

}  // namespace vx
