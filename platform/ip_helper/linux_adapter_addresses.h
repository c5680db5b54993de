#pragma once
// The system's interfaces from getifaddrs, in the order it lists them, each under its interface
// name as its friendly name. Linux keeps no DNS servers per interface (name servers are global,
// in the resolver configuration), so no interface reports any; the emulation's tunnel adapters
// (linux_tunnel_adapters.h) join the list with theirs, after the interfaces, or lend their
// servers to an interface of their name. What Windows keeps per adapter comes
// from sysfs (type, operational state, MTU; an interface backed by a device is a hardware one)
// and from the routing tables (gateways, and the metric of the adapter's default route). The
// LUID is built as Windows builds it, from the interface type and index. The buffer size an
// answer needs is estimated from the sizes of the Windows records it would fill.

#include <filesystem>
#include <optional>

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

class LinuxAdapterAddresses final : public AdapterAddresses {
 public:
  explicit LinuxAdapterAddresses(std::filesystem::path sysClassNet = "/sys/class/net",
                                 std::filesystem::path procNet = "/proc/net",
                                 std::optional<std::filesystem::path> tunnelAdapterTable = std::nullopt);

  AdapterQuery GetAdaptersAddresses(std::size_t bufferSize, AdapterQueryFlags flags) override;
  std::optional<InterfaceRow> GetIfEntry2(std::uint64_t luid) override;

 private:
  std::filesystem::path sysClassNet_;
  std::filesystem::path procNet_;
  std::optional<std::filesystem::path> tunnelAdapterTable_;
};

}  // namespace vx::platform
