#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/tunnel_config/full_vpn/fullvpn_runtime_config.h"
#include "app/tunnel_config/subscription/subscription_config.h"

namespace vx {

// Doors of an issued body: the map {"server", "server_port"} through which the tunnel reaches the
// node. The primary door is the "vx-fullvpn" outbound, the reserve doors the body's
// "alt_entries". Two doors are the same when server and port are equal. Nothing here changes a
// body it is given.

std::optional<Json> fullVpnPrimaryEntry(const std::optional<Json>& body);
std::vector<Json> fullVpnAlternateEntries(const std::optional<Json>& body);
// A copy whose every "vx-fullvpn" outbound points at `door`; none when there was none to point.
std::optional<Json> issuedBodyWithEntry(const std::optional<Json>& body, const Json& door);
// A copy with `door` made primary and the former primary first among the reserve doors; none
// when nothing is to change (no such door, or it is primary already).
std::optional<Json> issuedBodyPreferringEntry(const std::optional<Json>& body, const std::optional<Json>& door);
// Whether a stored candidate body would let an attempt try something the current one did not.
bool fullVpnCandidateOffersNewDoor(const Json& candidate, const std::optional<Json>& current);
bool sameDoor(const Json& a, const Json& b);
// "server:port"
std::string doorText(const Json& door);

// The configuration the core client starts for a built configuration.
SubscriptionConfig wrapFullVpn(const FullVpnRuntimeConfig& config, SubscriptionConfig::Clock::time_point now);
// Adds the CDN hint for the location (the reserve hint for the default route) under
// "vx_cdn_entry". Throws when the node's TLS "server_name" is no text.
SubscriptionConfig withCdnHint(SubscriptionConfig config, const std::optional<Json>& body,
                               const std::optional<std::string>& locationId);
// The host of the CDN hint the configuration carries, or none.
std::optional<std::string> cdnHintHost(const SubscriptionConfig& config);
// "[fullvpn_dns_split.v1] dns-remote=...@tun ... final=..." for a configuration with DNS servers.
void logDnsShape(const FullVpnRuntimeConfig& config);

}  // namespace vx
