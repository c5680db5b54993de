#pragma once
// The game's own route inside the full tunnel: three rules that recognise game traffic, the
// priority group that prefers the game outbound, and the checks that both survived sanitizing.
#include <array>
#include <string>
#include <string_view>

#include "app/utils/json_types.h"

namespace vx {

inline constexpr std::string_view kVornPackage = "com.korrand.vornstars";
inline constexpr std::string_view kVornPriorityTag = "vx-vorn-priority";

// The game's domain suffixes, in routing order; the exception checks protect them too.
const std::array<std::string_view, 13>& vornGameDomains();

// The package, ports and domain rules, each pointing at `priorityTarget`.
Json vornPriorityRouteRules(std::string_view priorityTarget);

// Appends the game outbound and the priority selector to `outbounds`; throws
// FullVpnAdapterException for a game outbound without a usable tag.
void appendVornPriorityGroup(Json& outbounds, const Json& gameOutbound);

// Throws FullVpnAdapterException when the sanitized configuration lost the game route.
void checkVornPriorityRoute(const Json& config, std::string_view priorityTarget, bool withGameOutbound);

}  // namespace vx
