#pragma once

#include <string>

#include "veltrix/endpoints.h"

namespace vx::host {

struct HostOptions {
  // The public IPv4 resolver that ends every non-empty server list of the DNS rule. It is only
  // written into the rule; the host itself never sends anything to it.
  std::string publicDnsResolver = VX_PUBLIC_DNS_RESOLVER;
};

}  // namespace vx::host
