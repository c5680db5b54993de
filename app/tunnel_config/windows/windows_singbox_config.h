#pragma once
// The held configuration (legacy dialect, private keys) turned into what the core runs on Windows.
#include <set>
#include <string>

#include "app/tunnel_config/core_config_addresses.h"
#include "app/foundation/json/json_types.h"

namespace vx {

// Returns a new tree and never changes `held`. Throws SingboxFormatException with a fixed English
// text when the core cannot express the configuration, or for a tree of the wrong shape.
Json windowsSingboxConfig(const Json& held, const CoreConfigAddresses& addresses = CoreConfigAddresses{});

// Route rules whose "outbound" names a "block" outbound (at any depth) become "reject" actions.
void migrateRules(Json& rules, const std::set<std::string>& blockTags);
// IPv6 and QUIC rejects move to the head of the route rules, in the core's Windows form.
void _rejectAtConnectOnWindows(Json& config);
void _dropFullVpnMuxOnWindows(Json& config);

}  // namespace vx
