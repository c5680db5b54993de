#pragma once
// IP helper: the adapter list of GetAdaptersAddresses (all families, without anycast and
// multicast addresses; gateways only when asked for), the interface row of GetIfEntry2, and
// address-to-text formatting (InetNtopW).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {

enum class AddressFamily { Inet4, Inet6, Other };

struct IpAddress {
  AddressFamily family = AddressFamily::Other;
  // The first 4 bytes for IPv4, all 16 for IPv6, in network order.
  std::array<std::uint8_t, 16> bytes{};

  static IpAddress V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // From text, for tests and tables; empty when the text is no address.
  static std::optional<IpAddress> Parse(const std::string& text);
};

// One socket address as the adapter list holds it (SOCKADDR_IN or SOCKADDR_IN6).
struct SocketAddress {
  IpAddress address;
  std::uint16_t port = 0;
  std::uint32_t flowInfo = 0;  // IPv6 only
  std::uint32_t scopeId = 0;   // IPv6 only
};

// The bytes of the Windows structure of the address: 16 for IPv4 (family 2), 28 for IPv6 (family
// 23). The family and the scope id are in the machine's little-endian order; the port, the flow
// information and the address in network order. Empty for another family.
std::vector<std::uint8_t> WindowsSocketAddressBytes(const SocketAddress& address);

// IF_OPER_STATUS: IfOperStatusUp.
inline constexpr std::int32_t kOperStatusUp = 1;

struct NetworkAdapter {
  // Empty when the adapter has none.
  std::optional<std::string> friendlyName;
  std::vector<IpAddress> dnsServers;
  // NET_LUID: the interface type in the top 16 bits, the index in the next 24.
  std::uint64_t luid = 0;
  std::int32_t operStatus = 0;
  std::uint32_t mtu = 0;
  std::uint32_t ipv4Metric = 0;
  std::vector<SocketAddress> unicastAddresses{};
  std::vector<SocketAddress> gatewayAddresses{};
};

// What GetIfEntry2 tells of an interface beyond the adapter list.
struct InterfaceRow {
  // The interface is backed by hardware (not a tunnel, loopback or other software interface).
  bool hardwareInterface = false;
};

enum class AdapterQueryFlags {
  SkipAnycastAndMulticast,  // GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST
  IncludeGateways,          // GAA_FLAG_INCLUDE_GATEWAYS
};

enum class AdapterQueryStatus { Success, BufferOverflow, Failed };

struct AdapterQuery {
  AdapterQueryStatus status = AdapterQueryStatus::Failed;
  // With BufferOverflow: the buffer size the call asks for.
  std::size_t requiredSize = 0;
  std::vector<NetworkAdapter> adapters;
};

class AdapterAddresses {
 public:
  virtual ~AdapterAddresses() = default;
  // One call with a buffer of the given size: the adapters in system order when they fit.
  virtual AdapterQuery GetAdaptersAddresses(std::size_t bufferSize, AdapterQueryFlags flags) = 0;
  // Empty when the interface's row cannot be read.
  virtual std::optional<InterfaceRow> GetIfEntry2(std::uint64_t luid) = 0;
};

// The standard text form: dotted decimal, or compressed IPv6 without a zone; empty for any
// other family.
std::optional<std::string> FormatIpAddress(const IpAddress& address);

}  // namespace vx::platform
