#pragma once
// The game's own names: its package and the domain suffixes of its traffic. The exception checks
// keep them inside the tunnel; the full tunnel routes them to the game's outbound.
#include <array>
#include <string_view>

namespace vx {

inline constexpr std::string_view kVornPackage = "com.korrand.vornstars";

// The game's domain suffixes, in routing order.
const std::array<std::string_view, 13>& vornGameDomains();

}  // namespace vx
