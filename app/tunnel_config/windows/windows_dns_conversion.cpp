/*
 * Moves legacy DNS settings to the places where the newer format expects them. Servers are
 * converted first, because rules can be rewritten only once the tags of removed rcode servers are
 * known. Rules are then either kept, turned into fixed answers, or consumed by bindResolvers,
 * which writes to the route and the outbounds. The default resolver is filled in last, so that an
 * "any" rule takes precedence over "final". An exception can leave the configuration partly
 * changed.
 */
#include "app/tunnel_config/windows/windows_dns_conversion.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "app/tunnel_config/windows/dns_server_address.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// The "rcode" scheme is handled before this list is consulted; any other scheme outside it is
// refused.
constexpr std::array<std::string_view, 6> kTransports = {"udp", "tcp", "tls", "https", "quic", "h3"};

// Returns the tag of an rcode server, which the caller removes.
std::optional<std::string> convertServer(Json& server, const Json& fakeip, const Json& sectionStrategy) {
    if (!server.contains("address") || !server["address"].is_string()) throw shapeError("dns.servers[].address");
    const std::string address = takeMember(server, "address").get<std::string>();

    // A per-server strategy is accepted, and dropped, only when it equals the section's. If the
    // section has none, the comparison is with null, so a text strategy on a server is refused.
    if (server.contains("strategy")) {
        if (takeMember(server, "strategy") != sectionStrategy) {
            throw SingboxFormatException("Unsupported Windows DNS strategy override");
        }
    }
    // Presence is recorded before takeMember removes the keys. The result is the plain resolver
    // value, or {"server": ..., "strategy": ...} when a strategy came with it; a strategy without
    // a resolver is discarded.
    const bool hasResolver = server.contains("address_resolver");
    const bool hasResolverStrategy = server.contains("address_strategy");
    Json resolver = takeMember(server, "address_resolver");
    Json resolverStrategy = takeMember(server, "address_strategy");
    if (hasResolver) {
        server["domain_resolver"] =
            hasResolverStrategy ? Json{{"server", resolver}, {"strategy", resolverStrategy}} : resolver;
    }

    if (address == "fakeip") {
        server["type"] = "fakeip";
        for (const char* range : {"inet4_range", "inet6_range"}) {
            if (const Json* value = memberAt(fakeip, range)) server[range] = *value;
        }
        return std::nullopt;
    }
    if (address == "local") {
        server["type"] = "local";
        return std::nullopt;
    }

    const std::string uri = address.find("://") == std::string::npos ? "udp://" + address : address;
    const auto parsed = parseDnsServerAddress(uri);
    if (!parsed) throw SingboxFormatException("Malformed Windows DNS address");
    if (parsed->scheme == "rcode") {
        if (parsed->host != "success") throw SingboxFormatException("Unsupported Windows DNS rcode");
        const std::string* tag = stringAt(server, "tag");
        // A server without a tag still returns a value, because an engaged optional is what makes
        // the caller drop the server.
        return tag ? *tag : std::string();
    }
    if (std::find(kTransports.begin(), kTransports.end(), parsed->scheme) == kTransports.end()) {
        throw SingboxFormatException("Unsupported Windows DNS transport");
    }
    if (parsed->host.empty()) throw SingboxFormatException("Malformed Windows DNS address");
    // TCP DNS through the node goes as DNS over HTTPS, which needs its own port.
    const bool toHttps = parsed->scheme == "tcp" && isTextAt(server, "detour", "vx-fullvpn");
    server["type"] = toHttps ? "https" : parsed->scheme;
    server["server"] = parsed->host;
    // For a TCP server switched to HTTPS, an explicit port 53 is left out so that the HTTPS
    // default applies, while a port such as 8443 is kept. Without the switch, a given port is
    // copied as it stands.
    if (parsed->port && !(toHttps && *parsed->port == 53)) server["server_port"] = *parsed->port;
    if (!parsed->path.empty() && parsed->path != "/") server["path"] = parsed->path;
    return std::nullopt;
}

// The rule must contain "outbound", as the caller has checked. Rules are applied in order, so a
// later one overrides an earlier one for the same tag.
void bindResolvers(Json& route, Json* outbounds, const Json& rule) {
    const Json server = rule.contains("server") ? rule["server"] : Json();
    std::set<std::string> tags;
    const Json& outbound = rule["outbound"];
    if (outbound.is_string()) tags.insert(outbound.get<std::string>());
    if (outbound.is_array()) {
        for (const Json& tag : outbound) {
            if (tag.is_string()) tags.insert(tag.get<std::string>());
        }
    }
    // "any" sets the route-wide default, while other tags set "domain_resolver" on each outbound
    // carrying them. One rule can do both.
    if (tags.count("any")) route["default_domain_resolver"] = server;
    if (outbounds) {
        for (Json& o : *outbounds) {
            const std::string* tag = stringAt(o, "tag");
            if (tag && tags.count(*tag)) o["domain_resolver"] = server;
        }
    }
}

}  // namespace

void convertDnsForWindows(Json& config) {
    // Pointers into `config` stay valid: no member is added to its top level here.
    Json* dns = objectAt(config, "dns");
    if (!dns) throw shapeError("dns");
    Json* route = objectAt(config, "route");
    if (!route) throw shapeError("route");
    Json* outbounds = arrayAt(config, "outbounds");
    // The section is removed because its ranges move onto the servers of type "fakeip". An absent
    // or non-object value becomes an empty object, so the range lookups simply find nothing.
    Json fakeip = takeMember(*dns, "fakeip");
    if (!fakeip.is_object()) fakeip = Json::object();
    const Json sectionStrategy = dns->contains("strategy") ? (*dns)["strategy"] : Json();

    Json* servers = arrayAt(*dns, "servers");
    if (!servers) throw shapeError("dns.servers");
    std::set<std::string> rcodeTags;
    Json keptServers = Json::array();
    for (Json& server : *servers) {
        if (!server.is_object()) throw shapeError("dns.servers");
        // A server that already has "type" is in the newer form and passes through unchanged.
        if (!server.contains("type")) {
            if (const auto rcodeTag = convertServer(server, fakeip, sectionStrategy)) {
                rcodeTags.insert(*rcodeTag);
                continue;
            }
        }
        keptServers.push_back(std::move(server));
    }
    *servers = std::move(keptServers);

    if (!dns->contains("rules")) (*dns)["rules"] = Json::array();
    Json& rules = (*dns)["rules"];
    if (!rules.is_array()) throw shapeError("dns.rules");
    Json keptRules = Json::array();
    for (Json& rule : rules) {
        if (!rule.is_object()) throw shapeError("dns.rules");
        if (!rule.contains("outbound")) {
            const std::string* server = stringAt(rule, "server");
            // A rule that pointed at a removed rcode server answers by itself instead: {"domain":
            // "a", "server": "r"} becomes {"domain": "a", "rcode": "NOERROR", "action":
            // "predefined"}.
            if (server && rcodeTags.count(*server)) {
                rule.erase("server");
                rule["rcode"] = "NOERROR";
                rule["action"] = "predefined";
            }
            keptRules.push_back(std::move(rule));
            continue;
        }
        // A domain resolver applies unconditionally, so a rule that also tests something else,
        // such as "domain", cannot be expressed as one and is refused rather than widened.
        for (const auto& [key, member] : rule.items()) {
            if (key != "outbound" && key != "server") {
                throw SingboxFormatException("Unsupported conditional Windows outbound DNS rule");
            }
        }
        bindResolvers(*route, outbounds, rule);
    }
    rules = std::move(keptRules);

    // A default that was already present, or one set by an "any" rule, is left alone.
    if (!route->contains("default_domain_resolver")) {
        (*route)["default_domain_resolver"] = dns->contains("final") ? (*dns)["final"] : Json();
    }
}

}  // namespace vx
