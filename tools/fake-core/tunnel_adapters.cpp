/*
 * Works out which tunnel adapters a configuration asks for and which DNS servers each one gets.
 * TunnelAdaptersOf first validates the scenario's replacement servers, then walks the "tun"
 * inbounds. Without a replacement, AddressesOf collects an inbound's addresses and NextIpv4 turns
 * the first usable one into the server. A configuration that does not decode or has no list of
 * inbounds gives no adapters rather than an error.
 */
#include "tunnel_adapters.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "bounded_input/bounded_json.h"

namespace fake_core {
namespace {

// "a.b.c.d/len" or "a.b.c.d": the next address, none for any other text.
std::optional<std::string> NextIpv4(const std::string& cidr) {
  // Without a slash, find returns npos and substr keeps the whole text.
  const std::string address = cidr.substr(0, cidr.find('/'));
  std::array<std::uint32_t, 4> parts{};
  const char* at = address.data();
  const char* end = address.data() + address.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // from_chars takes no leading space or sign and reports an empty part as an error, so an IPv6
    // text such as "fd00::1" stops at its first letter.
    const auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc() || parts[i] > 255) return std::nullopt;
    at = next;
    if (i < 3) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
  }
  // Anything left after the fourth number, such as a fifth part, rejects the text.
  if (at != end) return std::nullopt;
  std::uint32_t value = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
  ++value;
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 255) + "." +
         std::to_string((value >> 8) & 255) + "." + std::to_string(value & 255);
}

// Accepts "address" as one text or as a list and keeps the list's order, which decides the server
// chosen later. Entries that are not texts are skipped.
std::vector<std::string> AddressesOf(const Json& inbound) {
  std::vector<std::string> addresses;
  if (!inbound.contains("address")) return addresses;
  const Json& value = inbound["address"];
  if (value.is_string()) addresses.push_back(value.get<std::string>());
  if (value.is_array()) {
    for (const Json& entry : value) {
      if (entry.is_string()) addresses.push_back(entry.get<std::string>());
    }
  }
  return addresses;
}

}  // namespace

std::vector<TunnelAdapter> TunnelAdaptersOf(const std::string& configuration, const Json& scenario) {
  // Unset means the servers are derived from the addresses; set but empty means adapters without
  // servers. A plain vector could not tell the two apart.
  std::optional<std::vector<std::string>> forced;
  // This check stands before the early returns, so a malformed "tunnel_dns" is refused even when
  // the configuration has no tun inbound.
  if (scenario.is_object() && scenario.contains("tunnel_dns")) {
    const Json& servers = scenario["tunnel_dns"];
    if (!servers.is_array()) throw ScenarioError("\"tunnel_dns\" must be a list of texts");
    forced.emplace();
    for (const Json& server : servers) {
      if (!server.is_string()) throw ScenarioError("\"tunnel_dns\" must be a list of texts");
      forced->push_back(server.get<std::string>());
    }
  }
  std::vector<TunnelAdapter> adapters;
  // Without the word there is no tun inbound: a large configuration is not parsed a second time.
  if (configuration.find("\"tun\"") == std::string::npos) return adapters;
  const Json parsed = vx::decodeBoundedJson<Json>(configuration).value_or(Json());
  if (!parsed.is_object() || !parsed.contains("inbounds") || !parsed["inbounds"].is_array()) {
    return adapters;
  }
  for (const Json& inbound : parsed["inbounds"]) {
    if (!inbound.is_object() || inbound.value("type", "") != "tun") continue;
    if (!inbound.contains("interface_name") || !inbound["interface_name"].is_string()) continue;
    TunnelAdapter adapter{inbound["interface_name"].get<std::string>(), {}};
    if (forced) {
      adapter.dnsServers = *forced;
    } else {
      for (const std::string& address : AddressesOf(inbound)) {
        if (auto server = NextIpv4(address)) {
          adapter.dnsServers.push_back(*server);
          break;
        }
      }
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace fake_core
