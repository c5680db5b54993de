#pragma once
// A configuration in the core's current format checked for a name that can only be resolved
// through itself: the core refuses such a lookup ("DNS query loopback"), so the outbound never
// connects.
#include "app/foundation/json/json_types.h"

namespace vx {

// Throws SingboxFormatException naming the outbound (or DNS server) and the DNS server of the
// first such loop: a server name resolved by a DNS server (its own domain_resolver, else the
// route's default) whose detour chain, or whose own resolver's, leads back to it.
void refuseResolutionLoops(const Json& config);

}  // namespace vx
