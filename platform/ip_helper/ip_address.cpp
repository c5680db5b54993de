#include <arpa/inet.h>

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

IpAddress IpAddress::V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IpAddress address{AddressFamily::Inet4, {}};
  address.bytes[0] = a;
  address.bytes[1] = b;
  address.bytes[2] = c;
  address.bytes[3] = d;
  return address;
}

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
  IpAddress address;
  if (::inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
    address.family = AddressFamily::Inet4;
    return address;
  }
  if (::inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
    address.family = AddressFamily::Inet6;
    return address;
  }
  return std::nullopt;
}

std::optional<std::string> FormatIpAddress(const IpAddress& address) {
  // InetNtopW is called with a buffer of 65 characters; both families fit well inside it.
  char buffer[65] = {};
  const int family = address.family == AddressFamily::Inet4   ? AF_INET
                     : address.family == AddressFamily::Inet6 ? AF_INET6
                                                              : -1;
  if (family < 0 || !::inet_ntop(family, address.bytes.data(), buffer, sizeof buffer)) {
    return std::nullopt;
  }
  return std::string(buffer);
}

}  // namespace vx::platform
