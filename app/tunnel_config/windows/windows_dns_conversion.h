#pragma once
#include "app/foundation/json/json_types.h"

namespace vx {

// Rewrites the "dns" section of a configuration being converted for Windows: legacy servers
// become typed ones, DNS rules that picked a resolver per outbound become the outbounds' domain
// resolvers, and "route"."default_domain_resolver" is set. Throws SingboxFormatException.
void convertDnsForWindows(Json& config);

}  // namespace vx
