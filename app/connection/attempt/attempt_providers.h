#pragma once

#include <memory>

#include "app/connection/attempt/full_vpn_canary_client.h"
#include "app/providers/provider_container.h"

namespace vx {

// Fetches issued configurations through the one configuration API and builds them.
extern const Provider<std::shared_ptr<FullVpnCanaryClient>> fullVpnCanaryClientProvider;

}  // namespace vx
