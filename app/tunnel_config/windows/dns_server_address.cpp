/*
 * Splits a DNS server address by hand, from the outside in: the scheme ends at "://", the
 * authority at the first "/", "?" or "#", and user info, brackets and port are then cut from the
 * authority. Only the scheme and host are lower-cased; the path keeps its case and loses any query
 * or fragment.
 */
#include "app/tunnel_config/windows/dns_server_address.h"

#include <algorithm>
#include <cctype>

namespace vx {

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // plain char can give for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Empty text: no port. Otherwise digits only, at most 65535.
bool readPort(std::string_view text, std::optional<int>& port) {
    if (text.empty()) return true;
    // Five digits at most keep std::stoi within range: 99999 still converts and is refused by the
    // limit below, while 000053 is refused here for its length.
    if (text.size() > 5 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    const int value = std::stoi(std::string(text));
    if (value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

std::optional<DnsServerAddress> parseDnsServerAddress(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    DnsServerAddress address;
    address.scheme = lowerAscii(text.substr(0, separator));

    std::string_view rest = text.substr(separator + 3);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (authorityEnd != std::string_view::npos && rest[authorityEnd] == '/') {
        const std::string_view tail = rest.substr(authorityEnd);
        address.path = std::string(tail.substr(0, tail.find_first_of("?#")));
    }
    // The last "@" ends the user info, so one inside a password is cut away too. The path is
    // already split off, so an "@" there has no effect.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (std::count(authority.begin(), authority.end(), ':') == 1) {
        // "name:853" gives "name" and "853"; "name:" leaves an empty port text, which readPort
        // accepts as no port.
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // More than one colon without brackets: a bare IPv6 address, which names no port.
    if (!readPort(port, address.port)) return std::nullopt;
    address.host = lowerAscii(host);
    return address;
}

}  // namespace vx
