#pragma once
// The address text of a legacy DNS server, read as a URI: scheme://[user@]host[:port][/path].
#include <optional>
#include <string>
#include <string_view>

namespace vx {

struct DnsServerAddress {
    std::string scheme;  // lower case
    std::string host;    // lower case, IPv6 without brackets
    std::optional<int> port;
    std::string path;
};

// None when the text has no "://" or names a port that is no number from 0 to 65535.
std::optional<DnsServerAddress> parseDnsServerAddress(std::string_view text);

}  // namespace vx
