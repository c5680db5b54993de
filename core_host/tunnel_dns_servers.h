#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::host {

inline constexpr std::size_t kAdapterBufferSize = 32768;
inline constexpr std::size_t kMaxAdapterBufferSize = 1048576;

// The DNS servers of every adapter whose friendly name is exactly `name` (letter case counts):
// all IPv4 servers, then all IPv6 servers, then the public resolver; empty when the adapters
// have none or cannot be listed.
std::vector<std::string> FindTunnelDnsServers(platform::AdapterAddresses& adapters,
                                              std::string_view name,
                                              std::string_view publicResolver);

// The list as the rule's "GenericDNSServers" holds it: joined with ";", none at the end.
std::string JoinServerList(const std::vector<std::string>& servers);

}  // namespace vx::host
