/*
 * Condenses the active hardware adapter into one text and raises an application event when that
 * text changes or Windows resumes. StartNetworkMonitor stores a first fingerprint and registers
 * both notifications; an interface notification then computes a new one and compares it with the
 * stored one under fingerprintMutex. A resume skips the comparison and raises its event directly.
 * Which event goes out depends on whether the core is running at that moment.
 */
#include "core_host/network_monitor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "contract/events_channel.h"
#include "core_host/core_supervision.h"
#include "core_host/event_delivery.h"
#include "core_host/tunnel_dns_servers.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    // High half first: byte 0xAF gives "af", so a byte takes exactly two characters.
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

void RaiseNetworkEvent(CoreHost& host, std::string_view whenIdle) {
  // whenIdle is used only without a running core; with one, the contract's fixed message goes out
  // instead.
  if (IsCoreRunning(host)) {
    EmitCoreEvent(host, contract::events::kNetworkLost, contract::events::kStateQueryMessage);
  } else {
    EmitCoreEvent(host, contract::events::kNetworkRestored, whenIdle);
  }
}

}  // namespace

std::string PhysicalNetworkFingerprint(const HostPlatform& platform) {
  constexpr auto kFlags = platform::AdapterQueryFlags::IncludeGateways;
  platform::AdapterQuery query = platform.adapters.GetAdaptersAddresses(kAdapterBufferSize, kFlags);
  if (query.status == platform::AdapterQueryStatus::BufferOverflow) {
    // One retry with the size the system asked for; adapters added between the calls can overflow
    // it again, which then ends in "" like other failures.
    if (query.requiredSize > kMaxAdapterBufferSize) return "";
    query = platform.adapters.GetAdaptersAddresses(query.requiredSize, kFlags);
  }
  if (query.status != platform::AdapterQueryStatus::Success) return "";
  if (query.adapters.empty()) return "none";  // ERROR_NO_DATA

  const platform::NetworkAdapter* chosen = nullptr;
  for (const auto& adapter : query.adapters) {
    if (adapter.operStatus != platform::kOperStatusUp || adapter.gatewayAddresses.empty()) continue;
    const std::optional<platform::InterfaceRow> row = platform.adapters.GetIfEntry2(adapter.luid);
    if (!row || !row->hardwareInterface) continue;
    // Strictly less, so of two adapters with equal metrics the first listed stays chosen. The
    // pointer goes into query.adapters, which must stay unchanged while it is used.
    if (!chosen || adapter.ipv4Metric < chosen->ipv4Metric) chosen = &adapter;
  }
  if (!chosen) return "none";

  std::vector<std::string> addresses;
  auto add = [&](const platform::SocketAddress& address) {
    addresses.push_back(HexBytes(platform::WindowsSocketAddressBytes(address)));
  };
  for (const auto& address : chosen->unicastAddresses) add(address);
  for (const auto& address : chosen->gatewayAddresses) add(address);
  for (const auto& server : chosen->dnsServers) add(platform::SocketAddress{server});
  // Sorted, the same addresses give the same text in whatever order the system lists them.
  std::sort(addresses.begin(), addresses.end());

  std::string text = "physical|" + std::to_string(chosen->luid) + ":" +
                     std::to_string(chosen->operStatus) + ":" + std::to_string(chosen->mtu);
  for (const auto& address : addresses) text += ":" + address;
  return text;
}

void UpdateNetworkFingerprint(CoreHost& host, const std::string& fingerprint) {
  // An unreadable list keeps the last good fingerprint, so a passing failure is not taken for a
  // change; "none" is not empty and does count.
  if (fingerprint.empty()) return;
  bool changed = false;
  {
    std::lock_guard lock(host.fingerprintMutex);
    changed = !host.networkFingerprint.empty() && host.networkFingerprint != fingerprint;
    host.networkFingerprint = fingerprint;
  }
  // Raised after the mutex is let go, as the event takes locks of its own.
  if (changed) RaiseNetworkEvent(host, "physical network changed");
}

void OnIpInterfaceChange(CoreHost& host) {
  try {
    UpdateNetworkFingerprint(host, PhysicalNetworkFingerprint(host.platform));
  } catch (...) {
    // The next notification starts afresh.
    platform::ConsoleLine("[network]", "fingerprint of the physical networks failed: " +
                                           platform::CurrentExceptionText());
  }
}

void OnSystemResume(CoreHost& host) { RaiseNetworkEvent(host, "Windows resumed"); }

void StartNetworkMonitor(CoreHost& host, std::function<void()> postResume) {
  // Stored before the callback is registered, so the first notification already has something to
  // compare with.
  UpdateNetworkFingerprint(host, PhysicalNetworkFingerprint(host.platform));
  host.interfaceChangeHandle =
      host.platform.changes.NotifyIpInterfaceChange([&host] { OnIpInterfaceChange(host); });
  if (!host.interfaceChangeHandle) {
    platform::ConsoleLine("[network]", "interface changes cannot be followed");
  }
  host.resumeHandle = host.platform.changes.NotifySystemResume(std::move(postResume));
  if (!host.resumeHandle) platform::ConsoleLine("[network]", "resumes cannot be followed");
}

void StopNetworkMonitor(CoreHost& host) {
  host.interfaceChangeHandle.reset();
  host.resumeHandle.reset();
}

}  // namespace vx::host
