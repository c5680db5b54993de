#pragma once
// The game's own route inside the full tunnel: three rules that recognise game traffic, the
// priority group that prefers the game outbound, and the checks that both survived sanitizing.
#include <string>
#include <string_view>

#include "app/exceptions/game_domains.h"
#include "app/foundation/json/json_types.h"

namespace vx {

inline constexpr std::string_view kVornPriorityTag = "vx-vorn-priority";

// The package, ports and domain rules, each pointing at `priorityTarget`.
Json vornPriorityRouteRules(std::string_view priorityTarget);

// Appends the game outbound and the priority selector to `outbounds`; throws
// FullVpnAdapterException for a game outbound without a usable tag.
void appendVornPriorityGroup(Json& outbounds, const Json& gameOutbound);

// Throws FullVpnAdapterException when the sanitized configuration lost the game route.
void checkVornPriorityRoute(const Json& config, std::string_view priorityTarget, bool withGameOutbound);

}  // namespace vx
