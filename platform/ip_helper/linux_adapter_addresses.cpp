/*
 * Builds the Windows view of the network adapters from Linux sources. A query first groups the
 * getifaddrs entries by interface name, then completes each adapter from its sysfs folder and the
 * two default route tables, and last merges in the recorded tunnel adapters. While doing so it
 * adds up the size the answer would take on Windows, and only at the end compares it with the
 * caller's buffer. The LUID made there packs interface type and index, which GetIfEntry2 unpacks
 * to find the interface again. Nothing is kept between calls except the configured paths.
 */
#include "platform/ip_helper/linux_adapter_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

#include "bounded_input/bounded_file.h"
#include "platform/console/console_log.h"
#include "platform/ip_helper/linux_routes.h"
#include "platform/ip_helper/linux_tunnel_adapters.h"

namespace vx::platform {
namespace {

// sizeof(IP_ADAPTER_ADDRESSES_LH), and of one unicast and one gateway address record with its
// socket address, on 64-bit Windows.
constexpr std::size_t kAdapterRecordSize = 448;
constexpr std::size_t kAddressRecordSize = 64 + 28;
constexpr std::size_t kGatewayRecordSize = 32 + 28;

// IFTYPE values of the Windows interface types.
constexpr std::uint64_t kIfTypeOther = 1;
constexpr std::uint64_t kIfTypeEthernet = 6;
constexpr std::uint64_t kIfTypeLoopback = 24;
constexpr std::uint64_t kIfTypeVirtual = 53;  // IF_TYPE_PROP_VIRTUAL, what a tunnel adapter is
constexpr std::uint64_t kIfTypeTunnel = 131;
constexpr std::uint64_t kIfTypeWireless = 71;

// The system's own files, read as every file is: bounded, and never waiting on what lies there.
constexpr std::uintmax_t kMaxRouteTableBytes = 16u << 20;
constexpr std::uintmax_t kMaxAttributeBytes = 4096;

// Every outcome but a complete read turns into an empty string, so callers treat a missing,
// unreadable or oversized file like an empty one: no routes, type "other", no state.
std::string ReadAll(const std::filesystem::path& file, std::uintmax_t maxBytes = kMaxRouteTableBytes) {
  BoundedFile read = readBoundedFile(file, maxBytes);
  return read.status == BoundedFile::Status::read ? std::move(read.bytes) : std::string();
}

std::string ReadLine(const std::filesystem::path& file) {
  std::string text = ReadAll(file, kMaxAttributeBytes);
  // Without a newline find gives npos, which min lowers to the text's size, so erase removes
  // nothing instead of throwing. "1500\n" becomes "1500".
  text.erase(std::min(text.find('\n'), text.size()));
  return text;
}

// The result becomes part of the LUID, and GetIfEntry2 computes it again to compare, so both must
// go through this function.
std::uint64_t InterfaceType(const std::filesystem::path& folder) {
  std::error_code ignored;
  const std::string arp = ReadLine(folder / "type");  // ARPHRD_*
  // Wi-Fi interfaces report the Ethernet type 1 too; only the "wireless" subfolder tells them
  // apart.
  if (arp == "1") {
    return std::filesystem::exists(folder / "wireless", ignored) ? kIfTypeWireless
                                                                 : kIfTypeEthernet;
  }
  if (arp == "772") return kIfTypeLoopback;
  // 65534 is ARPHRD_NONE, which a TUN device reports, having no link-layer header.
  if (arp == "65534") return kIfTypeVirtual;
  // IP-in-IP, IPv6 and SIT tunnels, in that order.
  if (arp == "768" || arp == "769" || arp == "776") return kIfTypeTunnel;
  return kIfTypeOther;
}

// The numbers are those of the Windows IF_OPER_STATUS enumeration, where 4 means unknown. An empty
// state, as from a missing file, is decided by the flags.
std::int32_t OperStatus(const std::string& state, unsigned flags) {
  if (state == "up") return kOperStatusUp;
  if (state == "down") return 2;
  if (state == "testing") return 3;
  if (state == "dormant") return 5;
  if (state == "notpresent") return 6;
  if (state == "lowerlayerdown") return 7;
  // Loopback and many tunnel drivers never report a state; their flags say whether they carry
  // traffic.
  return (flags & IFF_UP) && (flags & IFF_RUNNING) ? kOperStatusUp : 4;
}

// 0 when the file holds no number (the interface may have gone meanwhile), said on the console.
std::uint32_t ReadUnsigned(const std::filesystem::path& file) {
  const std::string text = ReadLine(file);
  std::uint32_t value = 0;
  // from_chars also fails on a number too large for 32 bits, which is then reported and taken as 0
  // like text without digits.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    ConsoleLine("[ip_helper]", file.string() + " holds no number (\"" + text + "\"); taken as 0");
    return 0;
  }
  return value;
}

// Tests for fe80::/10. The mask keeps the top two bits of the second byte: fe80 and febf match
// (0xbf & 0xc0 is 0x80), fec0 does not.
bool IsLinkLocal(const IpAddress& address) {
  return address.family == AddressFamily::Inet6 && address.bytes[0] == 0xfe &&
         (address.bytes[1] & 0xc0) == 0x80;
}

struct Collected {
  NetworkAdapter adapter;
  unsigned flags = 0;
};

// Gives nothing for a null address, which getifaddrs may list, and for other families such as the
// AF_PACKET entry that carries the hardware address.
std::optional<SocketAddress> FromSockaddr(const sockaddr* address) {
  if (!address) return std::nullopt;
  SocketAddress socket;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    socket.address.family = AddressFamily::Inet4;
    std::memcpy(socket.address.bytes.data(), &in->sin_addr, 4);
    return socket;
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    socket.address.family = AddressFamily::Inet6;
    std::memcpy(socket.address.bytes.data(), &in6->sin6_addr, 16);
    socket.scopeId = in6->sin6_scope_id;
    return socket;
  }
  return std::nullopt;
}

}  // namespace

LinuxAdapterAddresses::LinuxAdapterAddresses(std::filesystem::path sysClassNet,
                                             std::filesystem::path procNet,
                                             std::optional<std::filesystem::path> tunnelAdapterTable)
    : sysClassNet_(std::move(sysClassNet)),
      procNet_(std::move(procNet)),
      tunnelAdapterTable_(std::move(tunnelAdapterTable)) {}

AdapterQuery LinuxAdapterAddresses::GetAdaptersAddresses(std::size_t bufferSize,
                                                         AdapterQueryFlags flags) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {AdapterQueryStatus::Failed, 0, {}};
  std::vector<Collected> collected;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_name) continue;
    const std::string name = item->ifa_name;
    // getifaddrs returns one entry per address, so an interface with an IPv4 and an IPv6 address
    // appears at least twice. Later entries join the first of their name, which keeps the order of
    // first appearance.
    auto known = std::find_if(collected.begin(), collected.end(),
                              [&](const Collected& c) { return c.adapter.friendlyName == name; });
    if (known == collected.end()) {
      // Added before its address is looked at, so an interface without any IP address is still
      // listed.
      collected.push_back(Collected{NetworkAdapter{name, {}}, item->ifa_flags});
      known = collected.end() - 1;
    }
    if (auto unicast = FromSockaddr(item->ifa_addr)) {
      known->adapter.unicastAddresses.push_back(*unicast);
    }
  }
  ::freeifaddrs(list);

  // Both tables are read once and searched for each interface below.
  auto v4 = ParseIpv4DefaultRoutes(ReadAll(procNet_ / "route"));
  auto v6 = ParseIpv6DefaultRoutes(ReadAll(procNet_ / "ipv6_route"));
  AdapterQuery query{AdapterQueryStatus::Success, 0, {}};
  std::size_t required = 0;
  for (auto& [adapter, interfaceFlags] : collected) {
    const std::string& name = *adapter.friendlyName;
    const std::filesystem::path folder = sysClassNet_ / name;
    const std::uint64_t index = ::if_nametoindex(name.c_str());
    // The type fills the top 16 bits, the index the next 24, and the low 24 stay zero. Ethernet
    // (6) with index 2 gives 0x0006000002000000. An interface that vanished since the listing gets
    // index 0, which GetIfEntry2 rejects.
    adapter.luid = (InterfaceType(folder) << 48) | ((index & 0xffffff) << 24);
    adapter.operStatus = OperStatus(ReadLine(folder / "operstate"), interfaceFlags);
    adapter.mtu = ReadUnsigned(folder / "mtu");

    // Slot 0 is IPv4 and slot 1 IPv6. An empty slot means no default route, which differs from a
    // route of metric 0.
    std::optional<std::uint32_t> metrics[2];
    for (int family = 0; family < 2; ++family) {
      for (const auto& route : family == 0 ? v4 : v6) {
        if (route.interfaceName != name) continue;
        // With several default routes the lowest metric wins. This comes before the flags check so
        // that the metric is filled in even when gateways were not asked for.
        metrics[family] = std::min(metrics[family].value_or(route.metric), route.metric);
        if (flags != AdapterQueryFlags::IncludeGateways) continue;
        SocketAddress gateway{route.gateway};
        // A link-local address is only meaningful on one link, so the gateway carries the
        // interface index as its scope.
        if (IsLinkLocal(route.gateway)) gateway.scopeId = static_cast<std::uint32_t>(index);
        adapter.gatewayAddresses.push_back(gateway);
      }
    }
    // The metric of the IPv4 default route, or of the IPv6 one for an adapter that routes only
    // IPv6.
    adapter.ipv4Metric = metrics[0].value_or(metrics[1].value_or(0));

    // The friendly name and the adapter name, both as wide text with a NUL.
    required += kAdapterRecordSize + 2 * 2 * (name.size() + 1) +
                adapter.unicastAddresses.size() * kAddressRecordSize +
                adapter.gatewayAddresses.size() * kGatewayRecordSize;
    // The size must be added up before this move, since the name and both address lists belong to
    // the adapter. An adapter "eth0" with one unicast address and no gateway counts 448 + 20 + 92
    // = 560 bytes.
    query.adapters.push_back(std::move(adapter));
  }
  if (tunnelAdapterTable_) {
    for (const EmulatedTunnelAdapter& tunnel : LiveTunnelAdapters(*tunnelAdapterTable_)) {
      auto same = std::find_if(query.adapters.begin(), query.adapters.end(),
                               [&](const NetworkAdapter& a) { return a.friendlyName == tunnel.name; });
      // The search covers adapters added by earlier table entries too, so two entries of one name
      // end up as one adapter with the servers of both.
      if (same == query.adapters.end()) {
        // No interface behind it: a virtual adapter of no index, up while its core runs.
        NetworkAdapter emulated{tunnel.name, {}};
        // With index 0 in the LUID, GetIfEntry2 answers nothing for this adapter.
        emulated.luid = kIfTypeVirtual << 48;
        emulated.operStatus = kOperStatusUp;
        query.adapters.push_back(std::move(emulated));
        // push_back may move the list's storage, so the iterator is taken anew.
        same = query.adapters.end() - 1;
        required += kAdapterRecordSize + 2 * 2 * (tunnel.name.size() + 1);
      }
      for (const std::string& server : tunnel.dnsServers) {
        // A server that is not a numeric address is left out and adds nothing to the size.
        if (auto address = IpAddress::Parse(server)) {
          same->dnsServers.push_back(*address);
          required += kAddressRecordSize;
        }
      }
    }
  }
  // The need is known only once everything is collected. Each call collects afresh, so a retry
  // with the size reported here can overflow again if an adapter or address appeared in between.
  if (bufferSize < required) return {AdapterQueryStatus::BufferOverflow, required, {}};
  return query;
}

std::optional<InterfaceRow> LinuxAdapterAddresses::GetIfEntry2(std::uint64_t luid) {
  char name[IF_NAMESIZE] = {};
  const auto index = static_cast<unsigned>((luid >> 24) & 0xffffff);
  // Index 0 belongs to no interface; it marks an adapter known only from the tunnel table, or one
  // that was gone when listed.
  if (index == 0 || !::if_indextoname(index, name)) return std::nullopt;
  const std::filesystem::path folder = sysClassNet_ / name;
  if (InterfaceType(folder) != luid >> 48) return std::nullopt;  // the index went to another one
  std::error_code ignored;
  return InterfaceRow{std::filesystem::exists(folder / "device", ignored)};
}

}  // namespace vx::platform
