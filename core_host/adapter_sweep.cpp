/*
 * Finds the host's own Wintun adapters by their connection name, removes those that are no longer
 * present and then waits a limited time for them to disappear. SweepWintunAdapters does one pass
 * over the device list, and SweepAdaptersBeforeStart runs it once with removal and then repeatedly
 * as a mere count. The outcome is only logged, so a start goes on even when adapters remain.
 */
#include "core_host/adapter_sweep.h"

#include <chrono>

#include "core_host/adapter_word.h"
#include "core_host/ascii_case.h"
#include "core_host/session_log.h"

namespace vx::host {
namespace {

// RegQueryValueExW is given a zeroed buffer of 512 bytes.
constexpr std::size_t kConnectionNameBytes = 512;
constexpr std::uint64_t kReleaseWaitMs = 3000;
constexpr std::chrono::milliseconds kRecountPause{100};

// Cuts the GUID out with its braces, since the registry key below the network class carries them
// too: "SWD\Wintun\{12-34}" gives "{12-34}". An id without a complete pair gives an empty view,
// which the name lookup turns into "".
std::string_view AdapterGuid(std::string_view instanceId) {
  const std::size_t open = instanceId.find('{');
  if (open == std::string_view::npos) return {};
  const std::size_t close = instanceId.find('}', open);
  if (close == std::string_view::npos) return {};
  return instanceId.substr(open, close - open + 1);
}

}  // namespace

bool IsOwnAdapterName(std::string_view connectionName) {
  return connectionName.size() >= kAdapterWord.size() &&
         EqualsIgnoringAsciiCase(connectionName.substr(0, kAdapterWord.size()), kAdapterWord);
}

std::string ReadAdapterConnectionName(platform::Registry& registry, std::string_view adapterGuid) {
  if (adapterGuid.empty()) return "";
  std::string path(kNetworkClassKey);
  path += '\\';
  path += adapterGuid;
  path += "\\Connection";
  auto value = registry.GetValue(platform::RegistryRoot::LocalMachine, path, "Name");
  if (!value || value->type != platform::RegistryValueType::String ||
      value->data.size() > kConnectionNameBytes) {
    return "";
  }
  return platform::DecodeStringData(value->data);
}

WintunSweepResult SweepWintunAdapters(const HostPlatform& platform, bool remove) {
  WintunSweepResult result;
  platform::DeviceList devices = platform.devices.NetworkAdapterDevices(kWintunEnumerator);
  result.failure = std::move(devices.failure);
  for (const auto& device : devices.devices) {
    ++result.wintun_nodes;
    // Such a node is counted, but without an id it can be neither named nor removed.
    if (!device.instanceId) continue;
    const std::string& id = *device.instanceId;
    const bool live = platform.devices.IsDevicePresent(id);
    const std::string name = ReadAdapterConnectionName(platform.registry, AdapterGuid(id));
    // An unreadable name is "" and fails this test, so an adapter that cannot be identified is
    // left alone.
    if (!IsOwnAdapterName(name)) continue;
    if (live) {
      ++result.live_kept;
      continue;
    }
    // Counted before the removal and whatever it gives, so `ours_left_behind` minus `removed` is
    // the number of devices not removed in a removing pass.
    ++result.ours_left_behind;
    if (!result.names.empty()) result.names += ',';
    result.names += name;
    if (remove && platform.devices.RemoveDevice(id)) ++result.removed;
  }
  return result;
}

void SweepAdaptersBeforeStart(CoreHost& host) {
  const WintunSweepResult first = SweepWintunAdapters(host.platform, true);
  std::string report = "wintun_nodes=" + std::to_string(first.wintun_nodes) +
                       " ours_left_behind=" + std::to_string(first.ours_left_behind) +
                       " removed=" + std::to_string(first.removed) +
                       " live_kept=" + std::to_string(first.live_kept);
  if (!first.names.empty()) report += " names=[" + first.names + "]";
  if (!first.failure.empty()) {
    report = "could not count the Wintun adapters (" + first.failure + "); seen before: " + report;
  }
  LogLine(host, "[tun_sweep]", report);
  if (first.ours_left_behind == 0) return;

  platform::Clock& clock = host.platform.clock;
  const std::uint64_t deadline = clock.TickCountMs() + kReleaseWaitMs;
  WintunSweepResult recount = first;
  while (clock.TickCountMs() < deadline) {
    // Counts only; the removal is not tried again. With a pause of 100 ms, 3000 ms leave room for
    // about 30 passes.
    recount = SweepWintunAdapters(host.platform, false);
    // A pass that broke off may have missed an own adapter, so its zero proves nothing and the
    // wait continues.
    if (recount.failure.empty() && recount.ours_left_behind == 0) break;
    clock.Sleep(kRecountPause);
  }
  std::string result = "adapter identity free";
  if (!recount.failure.empty()) {
    result = "adapter identity not known to be free after 3s: could not count (" +
             recount.failure + "); starting anyway";
  } else if (recount.ours_left_behind != 0) {
    result = "adapter identity still held after 3s; starting anyway";
  }
  LogLine(host, "[tun_sweep]", result);
}

}  // namespace vx::host
