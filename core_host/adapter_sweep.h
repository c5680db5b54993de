#pragma once
// Wintun adapters that earlier runs left behind can keep the adapter name taken, so the core
// cannot set up its tunnel. The sweep finds the host's own (by connection name) among the Wintun
// devices Windows knows and removes the absent ones; present ones and other programs' adapters
// are never touched.

#include <cstdint>
#include <string>
#include <string_view>

#include "core_host/core_host.h"

namespace vx::host {

inline constexpr std::string_view kWintunEnumerator = "SWD\\Wintun";
inline constexpr std::string_view kNetworkClassKey =
    "SYSTEM\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

struct WintunSweepResult {
  std::int32_t wintun_nodes = 0;
  std::int32_t ours_left_behind = 0;
  std::int32_t removed = 0;
  std::int32_t live_kept = 0;
  // Connection names of the absent own devices, in enumeration order, joined with ",".
  std::string names;
  // Empty when every device was seen; else the enumeration step that failed and the system's
  // reason, and the counts above cover only the devices seen before it.
  std::string failure;
};

WintunSweepResult SweepWintunAdapters(const HostPlatform& platform, bool remove);
// "" when unknown: no GUID, no connection key, or no "Name" string that fits 256 characters.
std::string ReadAdapterConnectionName(platform::Registry& registry, std::string_view adapterGuid);
// Begins with the adapter word in any letter case ("Veltrix", "veltrix 2", "VELTRIX-1").
bool IsOwnAdapterName(std::string_view connectionName);

// The sweep before a core start: sweeps with removal and logs the counts, or that it could not
// count; when own adapters were left behind, recounts every 100 ms for up to 3 s until a recount
// sees them gone (a recount that fails does not), and logs the result.
void SweepAdaptersBeforeStart(CoreHost& host);

}  // namespace vx::host
