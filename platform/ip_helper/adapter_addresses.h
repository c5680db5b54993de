#pragma once
// IP helper: the adapter list of GetAdaptersAddresses (all families, without anycast and
// multicast addresses) with each adapter's DNS servers, and address-to-text formatting
// (InetNtopW).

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

struct NetworkAdapter {
  // Empty when the adapter has none.
  std::optional<std::string> friendlyName;
  std::vector<IpAddress> dnsServers;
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
  virtual AdapterQuery GetAdaptersAddresses(std::size_t bufferSize) = 0;
};

// The standard text form: dotted decimal, or compressed IPv6 without a zone; empty for any
// other family.
std::optional<std::string> FormatIpAddress(const IpAddress& address);

}  // namespace vx::platform
