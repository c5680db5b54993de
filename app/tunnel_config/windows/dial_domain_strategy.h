#pragma once
// The dial fields' "domain_strategy", which the core of the current format ends at start for,
// moved into each outbound's "domain_resolver" as the core's migration describes.
#include "app/foundation/json/json_types.h"

namespace vx {

// Needs the route's default_domain_resolver already set for outbounds without a resolver of
// their own. An outbound that never resolves a name just loses the key. Throws
// SingboxFormatException naming the outbound when no DNS server is there to carry the strategy.
void migrateDialDomainStrategy(Json& config);

}  // namespace vx
