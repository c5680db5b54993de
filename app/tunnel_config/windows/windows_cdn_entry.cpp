/*
 * Offers a second path to the "vx-fullvpn" node through a CDN edge and tells which exit address to
 * expect. windowsCdnHintFor builds a checked hint from the backend body, and
 * _preferCdnEntryOnWindows checks it again before use, falling back to the built-in entry. The
 * rewrite happens only after every precondition holds, so an early return leaves the configuration
 * untouched. windowsExpectedExit works on the body alone and reads the node before any such
 * rewrite.
 */
#include "app/tunnel_config/windows/windows_cdn_entry.h"

#include <algorithm>

#include "app/tunnel_config/ipv4_literal.h"
#include "app/exceptions/product_domain.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_copy.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// One label of 1 to 40 characters from [a-z0-9-] directly under the product's domain.
bool isCdnHost(std::string_view host) {
    // The suffix is the dot plus the domain. Refusing hosts no longer than that keeps the
    // subtraction below from wrapping and leaves at least one character for the label: with an
    // 11-character domain the suffix is 12, so a 15-character host has a 3-character label.
    const std::size_t suffix = kProductDomain.size() + 1;
    if (host.size() <= suffix) return false;
    const std::string_view label = host.substr(0, host.size() - suffix);
    if (host.substr(label.size()) != std::string(".") + std::string(kProductDomain)) return false;
    if (label.size() > 40) return false;
    // A dot is not in the accepted set, so a deeper name such as "a.b" before the domain fails
    // here, as do upper-case letters.
    return std::all_of(label.begin(), label.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// "/" and 4 to 64 characters from [A-Za-z0-9_-].
bool isCdnPath(std::string_view path) {
    // Both limits include the slash: 5 is "/" plus 4 characters, 65 is "/" plus 64.
    if (path.size() < 5 || path.size() > 65 || path[0] != '/') return false;
    return std::all_of(path.begin() + 1, path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// `serverName` is the TLS name the direct node must already carry for the entry to apply; the CDN
// clone uses `host` as its own TLS name.
struct CdnEntry {
    std::string host;
    std::string path;
    std::string serverName;
};

// One missing or ill-formed part rejects the whole hint, so hint values are never mixed with
// built-in ones.
std::optional<CdnEntry> validHint(const Json& hint) {
    const std::string* host = stringAt(hint, "host");
    const std::string* path = stringAt(hint, "path");
    const std::string* serverName = stringAt(hint, "server_name");
    if (!host || !path || !serverName || !isCdnHost(*host) || !isCdnPath(*path)) return std::nullopt;
    return CdnEntry{*host, *path, *serverName};
}

// The returned pointer refers into `body` and is valid only while that tree is unchanged.
const Json* fullVpnNodeOf(const Json& body) {
    const Json* config = objectAt(body, "config");
    const Json* outbounds = config ? arrayAt(*config, "outbounds") : nullptr;
    if (!outbounds) return nullptr;
    const auto node = std::find_if(outbounds->begin(), outbounds->end(),
                                   [](const Json& o) { return o.is_object() && isTextAt(o, "tag", "vx-fullvpn"); });
    return node == outbounds->end() ? nullptr : &*node;
}

}  // namespace

std::optional<Json> windowsCdnHintFor(const Json& body, bool reserve, const std::optional<std::string>& serverName) {
    const Json* entry = objectAt(body, reserve ? "cdn_reserve" : "cdn_entry");
    // The server name comes from the caller, not from the body's entry; without a non-empty one
    // there is no hint.
    if (!entry || !serverName || serverName->empty()) return std::nullopt;
    const std::string* host = stringAt(*entry, "host");
    const std::string* path = stringAt(*entry, "path");
    if (!host || !path || !isCdnHost(*host) || !isCdnPath(*path)) return std::nullopt;
    return Json{{"host", *host}, {"path", *path}, {"server_name", *serverName}};
}

void _preferCdnEntryOnWindows(Json& config, const Json& hint, const CoreConfigAddresses& addresses) {
    Json* dns = objectAt(config, "dns");
    Json* servers = dns ? arrayAt(*dns, "servers") : nullptr;
    Json* outbounds = arrayAt(config, "outbounds");
    if (!servers || !outbounds) return;
    const auto node = std::find_if(outbounds->begin(), outbounds->end(),
                                   [](const Json& o) { return o.is_object() && isTextAt(o, "tag", "vx-fullvpn"); });
    if (node == outbounds->end()) return;

    const CdnEntry entry = validHint(hint).value_or(
        CdnEntry{addresses.cdnEdgeHost, addresses.cdnPath, addresses.cdnServerName});
    const Json* tls = objectAt(*node, "tls");
    const Json* tlsEnabled = tls ? memberAt(*tls, "enabled") : nullptr;
    // Only a plain vless node with TLS on and no transport qualifies, and its TLS name must equal
    // the entry's, so an entry meant for another server changes nothing. A second call also stops
    // here, because "vx-fullvpn" is then a "urltest" group.
    if (!isTextAt(*node, "type", "vless") || node->contains("transport") || !tlsEnabled || *tlsEnabled != Json(true) ||
        !isTextAt(*tls, "server_name", entry.serverName)) {
        return;
    }

    // The copy must be taken before the node is moved from below. Members not overwritten here,
    // such as credentials, carry over, while "tls" is replaced as a whole and keeps none of the
    // node's other TLS settings.
    Json clone = deepCopy(*node);
    clone.erase("multiplex");
    clone["tag"] = "vx-fullvpn-cdn";
    clone["server"] = entry.host;
    clone["server_port"] = 443;
    clone["tls"] = Json{{"enabled", true}, {"server_name", entry.host}, {"insecure", false}};
    clone["transport"] = Json{{"type", "ws"}, {"path", entry.path}, {"headers", Json{{"Host", entry.host}}}};
    clone["domain_resolver"] = "dns-entry";

    Json direct = std::move(*node);
    direct["tag"] = "vx-fullvpn-direct";
    // The group takes the old tag, so rules and detours naming "vx-fullvpn" go through it without
    // being edited. The tolerance is in milliseconds: a path only slightly faster does not cause a
    // switch, and existing connections survive one.
    Json group = Json{{"type", "urltest"},
                      {"tag", "vx-fullvpn"},
                      {"outbounds", Json::array({"vx-fullvpn-cdn", "vx-fullvpn-direct"})},
                      {"url", addresses.cdnTestUrl},
                      {"interval", "3m"},
                      {"tolerance", 3000},
                      {"interrupt_exist_connections", false}};

    // The index is taken first because insert invalidates `node`. For a node at index 2, the group
    // stays at 2, the clone goes to 3 and the direct node to 4.
    const auto at = node - outbounds->begin();
    *node = std::move(group);
    outbounds->insert(outbounds->begin() + at + 1, std::move(clone));
    outbounds->insert(outbounds->begin() + at + 2, std::move(direct));
    // This is the server that the clone's "domain_resolver" names; it has no detour, so looking up
    // the edge host does not depend on the tunnel.
    servers->push_back(Json{{"tag", "dns-entry"}, {"type", "udp"}, {"server", addresses.entryResolver}});
}

std::optional<std::string> windowsExpectedExit(const Json& body) {
    const Json* node = fullVpnNodeOf(body);
    if (!node) return std::nullopt;
    // For a websocket node, "server" is not taken as the exit; the address must come from the
    // "exit" of "cdn_entry", with no fallback to "server".
    if (const Json* transport = objectAt(*node, "transport"); transport && isTextAt(*transport, "type", "ws")) {
        const Json* entry = objectAt(body, "cdn_entry");
        const std::string* exit = entry ? stringAt(*entry, "exit") : nullptr;
        if (exit && isDottedIpv4(*exit)) return *exit;
        return std::nullopt;
    }
    // The route-echo proof compares dotted IPv4 addresses only: a host name could never match.
    const std::string* server = stringAt(*node, "server");
    if (server && isDottedIpv4(*server)) return *server;
    return std::nullopt;
}

}  // namespace vx
