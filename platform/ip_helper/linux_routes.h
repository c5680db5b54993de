#pragma once
// The default routes of the kernel's routing tables, as /proc/net/route (IPv4) and
// /proc/net/ipv6_route (IPv6) list them: Linux keeps an interface's gateways and its metric
// there rather than with the interface.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

struct DefaultRoute {
  std::string interfaceName;
  IpAddress gateway;
  std::uint32_t metric = 0;
};

// Routes to 0.0.0.0/0 (or ::/0) that are up and go through a gateway; other lines are skipped.
std::vector<DefaultRoute> ParseIpv4DefaultRoutes(std::string_view text);
std::vector<DefaultRoute> ParseIpv6DefaultRoutes(std::string_view text);

}  // namespace vx::platform
