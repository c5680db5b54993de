/*
 * Picks the usable default routes out of the text of the kernel's route tables. Both parsers split
 * the text into rows of words, convert the columns they need and skip a row that does not convert
 * or does not describe a default route through a gateway. Routes keep the order of the table, and
 * one interface may have several. The two tables differ in column order, in how addresses are
 * printed and in the base of the metric.
 */
#include "platform/ip_helper/linux_routes.h"

#include <charconv>
#include <cstring>
#include <sstream>

namespace vx::platform {
namespace {

constexpr std::uint32_t kRouteUp = 0x1;       // RTF_UP
constexpr std::uint32_t kRouteGateway = 0x2;  // RTF_GATEWAY

// The whole word must be hexadecimal and fit 32 bits. The end check matters for the IPv4 header:
// "Destination" starts with the valid digits "De" and is refused only because parsing stops at
// "s".
bool ParseHex(const std::string& text, std::uint32_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value, 16);
  return error == std::errc() && ptr == end;
}

bool ParseHexBytes(const std::string& text, std::uint8_t* out, std::size_t count) {
  // Sixteen bytes need exactly 32 digits. On a bad digit further on, the bytes before it have
  // already been written, so callers must drop the output on failure.
  if (text.size() != count * 2) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t byte = 0;
    if (!ParseHex(text.substr(i * 2, 2), byte)) return false;
    out[i] = static_cast<std::uint8_t>(byte);
  }
  return true;
}

std::vector<std::vector<std::string>> Rows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string word; words >> word;) row.push_back(word);
    // Blank lines are dropped, so each row has at least one word.
    if (!row.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

bool IsUpViaGateway(std::uint32_t flags) {
  return (flags & kRouteUp) != 0 && (flags & kRouteGateway) != 0;
}

}  // namespace

std::vector<DefaultRoute> ParseIpv4DefaultRoutes(std::string_view text) {
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...; addresses are the in-memory
  // 32-bit value (network order) printed in hexadecimal.
  std::vector<DefaultRoute> routes;
  for (const auto& row : Rows(text)) {
    std::uint32_t destination = 0, gateway = 0, flags = 0, mask = 0, metric = 0;
    if (row.size() < 8 || !ParseHex(row[1], destination) || !ParseHex(row[2], gateway) ||
        !ParseHex(row[3], flags) || !ParseHex(row[7], mask)) {
      continue;  // the header, or a line of another shape
    }
    // The metric is decimal here, unlike the other columns read and unlike the IPv6 table.
    auto [ptr, error] = std::from_chars(row[6].data(), row[6].data() + row[6].size(), metric);
    if (error != std::errc() || destination != 0 || mask != 0 || gateway == 0 ||
        !IsUpViaGateway(flags)) {
      continue;
    }
    IpAddress address{AddressFamily::Inet4, {}};
    std::memcpy(address.bytes.data(), &gateway, 4);
    routes.push_back(DefaultRoute{row[0], address, metric});
  }
  return routes;
}

std::vector<DefaultRoute> ParseIpv6DefaultRoutes(std::string_view text) {
  // destination prefix source prefix next-hop metric refcount use flags iface, all hexadecimal.
  std::vector<DefaultRoute> routes;
  for (const auto& row : Rows(text)) {
    IpAddress destination{AddressFamily::Inet6, {}};
    IpAddress gateway{AddressFamily::Inet6, {}};
    std::uint32_t prefix = 0, metric = 0, flags = 0;
    // Addresses are printed byte by byte in network order, so they need no swapping. The metric is
    // hexadecimal: 00000400 is 1024.
    if (row.size() < 10 || !ParseHexBytes(row[0], destination.bytes.data(), 16) ||
        !ParseHex(row[1], prefix) || !ParseHexBytes(row[4], gateway.bytes.data(), 16) ||
        !ParseHex(row[5], metric) || !ParseHex(row[8], flags)) {
      continue;
    }
    const IpAddress any{AddressFamily::Inet6, {}};
    // An all-zero next hop means the route has no gateway.
    if (prefix != 0 || destination.bytes != any.bytes || gateway.bytes == any.bytes ||
        !IsUpViaGateway(flags)) {
      continue;
    }
    routes.push_back(DefaultRoute{row[9], gateway, metric});
  }
  return routes;
}

}  // namespace vx::platform
