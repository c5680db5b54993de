#pragma once
// Addresses that configuration building writes into the core's configuration. This code never
// dials them; the core does, once it runs the tunnel. Defaults are the product's; tests and
// other builds pass their own.
#include <string>

#include "veltrix/build_settings.h"

namespace vx {

struct CoreConfigAddresses {
    // Resolvers, by IPv4 address: inside the tunnel, for bootstrapping the node's host name,
    // for excepted sites, and for the CDN edge host.
    std::string remoteResolver = "1.1.1.1";
    std::string directResolver = "8.8.8.8";
    std::string exceptionResolver = "77.88.8.8";
    std::string entryResolver = "8.8.8.8";

    // Built-in CDN entry, used when the backend's hint is missing or malformed.
    std::string cdnServerName = "node.veltrix.app";
    std::string cdnEdgeHost = "edge.veltrix.app";
    std::string cdnPath = std::string("/lt1-") + VX_CDN_WS_PATH_TOKEN;
    // Connectivity check of the group that chooses between the CDN and the direct door.
    std::string cdnTestUrl = "https://www.gstatic.com/generate_204";
};

}  // namespace vx
