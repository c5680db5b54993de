#pragma once
#include "app/foundation/json/json_types.h"

namespace vx {

// The legacy dialect's outbounds, route rules and inbounds in the core's stock 1.13 form:
// unreachable and "dns" outbounds gone, DNS routing as "hijack-dns", sniffing as one leading
// "sniff" rule. Returns a new tree; throws SingboxFormatException for a tree of the wrong shape.
//
// Every outbound still named afterwards (by a rule, nested or not, "final", a DNS server's detour,
// an outbound's detour or a group) is kept, so no reference is left dangling.
Json migrateSingboxToStock113(const Json& config);

}  // namespace vx
