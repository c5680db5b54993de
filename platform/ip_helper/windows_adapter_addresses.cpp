/*
 * Asks the Windows IP Helper API for the adapters and turns its linked records into the program's
 * own types. The caller chooses the buffer size; when it is too small, the answer carries the size
 * the system asked for, and the caller has to call again. FromRecord walks the lists of one
 * adapter, and FromSockaddr converts each address in them. Everything is copied, since the records
 * live in a buffer that ends with the call.
 */
#include "platform/ip_helper/windows_adapter_addresses.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>
#include <limits>

#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// The length is checked against the family's structure before the cast, so a shorter record is
// skipped rather than read past its end.
std::optional<SocketAddress> FromSockaddr(const SOCKET_ADDRESS& socket) {
  if (!socket.lpSockaddr) return std::nullopt;
  SocketAddress out;
  if (socket.lpSockaddr->sa_family == AF_INET &&
      socket.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in))) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(socket.lpSockaddr);
    out.address.family = AddressFamily::Inet4;
    std::memcpy(out.address.bytes.data(), &v4->sin_addr, 4);
    // Port and flow information arrive in network order and are kept in host order, the form
    // WindowsSocketAddressBytes expects when it writes them big-endian. The scope id is in host
    // order already.
    out.port = ntohs(v4->sin_port);
    return out;
  }
  if (socket.lpSockaddr->sa_family == AF_INET6 &&
      socket.iSockaddrLength >= static_cast<INT>(sizeof(sockaddr_in6))) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(socket.lpSockaddr);
    out.address.family = AddressFamily::Inet6;
    std::memcpy(out.address.bytes.data(), &v6->sin6_addr, 16);
    out.port = ntohs(v6->sin6_port);
    out.flowInfo = ntohl(v6->sin6_flowinfo);
    out.scopeId = v6->sin6_scope_id;
    return out;
  }
  return std::nullopt;
}

NetworkAdapter FromRecord(const IP_ADAPTER_ADDRESSES& record) {
  NetworkAdapter adapter;
  // A record without a name leaves friendlyName unset.
  if (record.FriendlyName) adapter.friendlyName = WideToUtf8(record.FriendlyName);
  for (auto* dns = record.FirstDnsServerAddress; dns; dns = dns->Next) {
    // Of a DNS server only the address is kept, without port or scope.
    if (auto socket = FromSockaddr(dns->Address)) adapter.dnsServers.push_back(socket->address);
  }
  adapter.luid = record.Luid.Value;
  adapter.operStatus = static_cast<std::int32_t>(record.OperStatus);
  adapter.mtu = record.Mtu;
  adapter.ipv4Metric = record.Ipv4Metric;
  for (auto* unicast = record.FirstUnicastAddress; unicast; unicast = unicast->Next) {
    if (auto socket = FromSockaddr(unicast->Address)) adapter.unicastAddresses.push_back(*socket);
  }
  for (auto* gateway = record.FirstGatewayAddress; gateway; gateway = gateway->Next) {
    if (auto socket = FromSockaddr(gateway->Address)) adapter.gatewayAddresses.push_back(*socket);
  }
  return adapter;
}

}  // namespace

AdapterQuery WindowsAdapterAddresses::GetAdaptersAddresses(std::size_t bufferSize,
                                                           AdapterQueryFlags flags) {
  AdapterQuery query;
  // ULONG has 32 bits on Windows, so the cast below would cut a larger size short: 0x100000010
  // would become 16.
  if (bufferSize > std::numeric_limits<ULONG>::max()) return query;
  // DNS servers are returned in both modes. Anycast and multicast addresses are skipped only
  // without gateways; otherwise they take up buffer space, though FromRecord does not read them.
  const ULONG mode = flags == AdapterQueryFlags::IncludeGateways
                         ? GAA_FLAG_INCLUDE_GATEWAYS
                         : GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST;
  // Zeroed, and aligned for the records the call writes into it.
  std::vector<std::uint64_t> buffer((bufferSize + 7) / 8 + 1, 0);
  // The call is told the caller's size, not the rounded one. For 100 bytes the buffer has 107 / 8
  // + 1 = 14 words, or 112 bytes; for 0 it still has one word, so the pointer is valid.
  ULONG size = static_cast<ULONG>(bufferSize);
  const ULONG status =
      ::GetAdaptersAddresses(AF_UNSPEC, mode, nullptr,
                             reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  if (status == ERROR_BUFFER_OVERFLOW) {
    query.status = AdapterQueryStatus::BufferOverflow;
    // On overflow the call has replaced size with the number of bytes it needs.
    query.requiredSize = size;
    return query;
  }
  // No matching addresses is a valid answer: success with an empty list.
  if (status == ERROR_NO_DATA) {
    query.status = AdapterQueryStatus::Success;
    return query;
  }
  if (status != ERROR_SUCCESS) return query;
  query.status = AdapterQueryStatus::Success;
  // The first record lies at the start of the buffer, and the Next pointers lead to the others
  // inside it.
  for (auto* record = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); record;
       record = record->Next) {
    query.adapters.push_back(FromRecord(*record));
  }
  return query;
}

std::optional<InterfaceRow> WindowsAdapterAddresses::GetIfEntry2(std::uint64_t luid) {
  MIB_IF_ROW2 row{};
  // The rest of the row is zero, so the LUID alone selects the interface.
  row.InterfaceLuid.Value = luid;
  if (::GetIfEntry2(&row) != NO_ERROR) return std::nullopt;
  return InterfaceRow{row.InterfaceAndOperStatusFlags.HardwareInterface != 0};
}

}  // namespace vx::platform
