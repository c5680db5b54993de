#pragma once
// The tunnel adapters the core brings up before its start line: one per "tun" inbound of its
// configuration, named by its "interface_name", with the DNS server the core gives it: the address
// after the inbound's first IPv4 address. The scenario's top-level "tunnel_dns" (a list of texts)
// replaces those servers; an empty list brings the adapters up without any.

#include <filesystem>
#include <string>
#include <vector>

#include "scenario.h"

namespace fake_core {

struct TunnelAdapter {
  std::string name;
  std::vector<std::string> dnsServers;
};

// Throws ScenarioError for a "tunnel_dns" that is not a list of texts.
std::vector<TunnelAdapter> TunnelAdaptersOf(const std::string& configuration, const Json& scenario);

// Where the system keeps them: the emulation's table on Linux; Windows has its own adapters and
// the stand-in makes none there.
void BringUp(const std::vector<TunnelAdapter>& adapters, const std::filesystem::path& dataFolder);

}  // namespace fake_core
