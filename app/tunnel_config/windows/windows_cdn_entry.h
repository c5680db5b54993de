#pragma once
// The Full VPN node reached two ways on Windows: directly, or through a CDN edge as a websocket,
// with the core choosing by measured delay.
#include <optional>
#include <string>

#include "app/tunnel_config/core_config_addresses.h"
#include "app/foundation/json/json_types.h"

namespace vx {

// The checked CDN hint {"host", "path", "server_name"} for this connect, or none. `reserve` picks
// "cdn_reserve" (the default route) instead of "cdn_entry".
std::optional<Json> windowsCdnHintFor(const Json& body, bool reserve, const std::optional<std::string>& serverName);

// Replaces the "vx-fullvpn" vless node by a "urltest" group over a websocket clone through the
// edge and the re-tagged node. Uses the hint (null when none) or, when it is unusable, the
// built-in entry of `addresses`. Changes `config` in place.
void _preferCdnEntryOnWindows(Json& config, const Json& hint, const CoreConfigAddresses& addresses);

// The IPv4 address the tunnel's traffic must leave from, for the route-echo proof; none unless
// that is a dotted IPv4 address.
std::optional<std::string> windowsExpectedExit(const Json& body);

}  // namespace vx
