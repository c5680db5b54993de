/*
 * Gathers the DNS servers of the adapters that bear one name into an ordered list, and turns such
 * a list into a single string. Failure to list the adapters and finding no server both give an
 * empty list.
 */
#include "core_host/tunnel_dns_servers.h"

namespace vx::host {

std::vector<std::string> FindTunnelDnsServers(platform::AdapterAddresses& adapters,
                                              std::string_view name,
                                              std::string_view publicResolver) {
  constexpr auto kFlags = platform::AdapterQueryFlags::SkipAnycastAndMulticast;
  platform::AdapterQuery query = adapters.GetAdaptersAddresses(kAdapterBufferSize, kFlags);
  // One retry at the size the system asked for; above 1048576 bytes there is none, and the
  // overflow status ends in the empty result below.
  if (query.status == platform::AdapterQueryStatus::BufferOverflow &&
      query.requiredSize <= kMaxAdapterBufferSize) {
    query = adapters.GetAdaptersAddresses(query.requiredSize, kFlags);
  }
  if (query.status != platform::AdapterQueryStatus::Success) return {};

  std::vector<std::string> v4;
  std::vector<std::string> v6;
  for (const auto& adapter : query.adapters) {
    if (!adapter.friendlyName || *adapter.friendlyName != name) continue;
    for (const auto& server : adapter.dnsServers) {
      auto text = platform::FormatIpAddress(server);
      if (!text) continue;
      if (server.family == platform::AddressFamily::Inet4) v4.push_back(*text);
      if (server.family == platform::AddressFamily::Inet6) v6.push_back(*text);
    }
  }
  // Tested before the public resolver is added, so the resolver is never returned alone.
  if (v4.empty() && v6.empty()) return {};
  v4.insert(v4.end(), v6.begin(), v6.end());
  v4.emplace_back(publicResolver);
  return v4;
}

std::string JoinServerList(const std::vector<std::string>& servers) {
  std::string joined;
  for (const auto& server : servers) {
    // Servers "a" and "b" give "a;b".
    if (!joined.empty()) joined += ';';
    joined += server;
  }
  return joined;
}

}  // namespace vx::host
