/*
 * Converts addresses between text, the family-tagged byte array and the raw bytes of a Windows
 * socket address. Address bytes stay in network order throughout, so parsing and formatting hand
 * the array straight to inet_pton and inet_ntop. IPv4 uses the first four bytes of the array and
 * IPv6 all sixteen, and the family tells which applies. Text or a family that fits neither gives
 * no value or no bytes.
 */
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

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
  // IPv4 is tried first. inet_pton returns 1 only for a whole numeric address, so a host name or
  // empty text fails both attempts.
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

namespace {

constexpr std::uint16_t kWindowsInet = 2;
constexpr std::uint16_t kWindowsInet6 = 23;

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // PutLittle(out, 23, 2) appends 17 00 in hexadecimal.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutBig(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// An IPv4 socket takes 16 bytes and an IPv6 one 2 + 2 + 4 + 16 + 4 = 28. Family and scope go out
// little-endian, port and flow information big-endian: port 53 becomes 00 35.
std::vector<std::uint8_t> WindowsSocketAddressBytes(const SocketAddress& socket) {
  std::vector<std::uint8_t> out;
  const auto& bytes = socket.address.bytes;
  if (socket.address.family == AddressFamily::Inet4) {
    PutLittle(out, kWindowsInet, 2);
    PutBig(out, socket.port, 2);
    out.insert(out.end(), bytes.begin(), bytes.begin() + 4);
    // Pads the 8 bytes written so far with the zero tail of sockaddr_in.
    out.resize(16, 0);
  } else if (socket.address.family == AddressFamily::Inet6) {
    PutLittle(out, kWindowsInet6, 2);
    PutBig(out, socket.port, 2);
    PutBig(out, socket.flowInfo, 4);
    out.insert(out.end(), bytes.begin(), bytes.end());
    PutLittle(out, socket.scopeId, 4);
  }
  return out;
}

}  // namespace vx::platform
