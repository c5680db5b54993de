#pragma once

#include <optional>
#include <string>

namespace vx {

// The account's choice of location; a location of none is the default route. The same form is
// the record of the location the tunnel connected to ("<default>" for the default route).
struct LocationChoice {
    std::optional<std::string> account;
    std::optional<std::string> location;

    // Always carries `account`; the location only when the record is this account's and names one.
    static LocationChoice decodeFor(const std::optional<std::string>& text, const std::optional<std::string>& account);
    std::string encode() const;

    bool operator==(const LocationChoice&) const = default;
};

inline constexpr const char* kDefaultRouteMarker = "<default>";

}  // namespace vx
