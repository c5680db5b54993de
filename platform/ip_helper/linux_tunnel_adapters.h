#pragma once
// The tunnel adapters of the emulation. The stand-in core routes nothing, so Linux never sees its
// tunnel interface; instead the core records the adapters it brings up, each with the DNS servers
// that Windows gives a Wintun adapter of its configuration, in one JSON file of the emulation:
//   {"adapters": [{"name": "Veltrix", "dns_servers": ["172.19.0.2"], "owner_pid": 1234}]}
// An adapter is there while the process that brought it up runs, as a core's adapter goes with it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

// The folder of the emulated Windows stores under the user's data home.
inline constexpr std::string_view kEmulationFolder = "veltrix-emulation";

struct EmulatedTunnelAdapter {
  std::string name;
  std::vector<std::string> dnsServers;  // text form, IPv4 or IPv6
  long ownerPid = 0;
};

// The table under the user's data home (the folder that also holds the program's data folder).
std::filesystem::path TunnelAdapterTable(const std::filesystem::path& dataHome);

// The adapters whose owner still runs; none when the table is missing or unreadable (said on the
// console), or holds entries of another shape (skipped).
std::vector<EmulatedTunnelAdapter> LiveTunnelAdapters(const std::filesystem::path& table);

// Replaces the table with these adapters, whole (a reader never sees half of it). Throws
// std::runtime_error when it cannot be written.
void RecordTunnelAdapters(const std::filesystem::path& table,
                          const std::vector<EmulatedTunnelAdapter>& adapters);

}  // namespace vx::platform
