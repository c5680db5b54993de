/*
 * Turns an issued response into a complete configuration for the core: one node is extracted and
 * checked, then the outbounds, tunnel inbound, DNS and routes are built around it, and the result
 * is checked again before it is returned. The node's type picks the DNS design: hysteria2 answers
 * with fake addresses and passes through the sanitizer, while the other types resolve through the
 * tunnel and skip it. Whether the server is an IPv4 address or a name decides what must be reached
 * outside the tunnel. Outbound tags tie the parts together, so a renamed tag has to change in the
 * builder and in the checks.
 */
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"

#include <algorithm>
#include <array>

#include "app/tunnel_config/ipv4_literal.h"
#include "app/exceptions/product_domain.h"
#include "app/tunnel_config/full_vpn/vorn_routing_rules.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// The builder singles out hysteria2 alone. Another type added here would get the tunnelled DNS
// and, when enabled, the multiplex block.
constexpr std::array<std::string_view, 4> kNodeTypes = {"hysteria2", "vless", "vmess", "trojan"};

// Returns a copy the caller may change. Its checks are what let the builder read "type" and
// "server" as text without testing them again. The first outbound with the tag is taken; a later
// one with the same tag is ignored.
Json _extractFullVpnOutbound(const Json& body) {
    if (!isTextAt(body, "status", "issued")) throw FullVpnAdapterException("not an issued config");
    const Json* config = objectAt(body, "config");
    if (!config) throw FullVpnAdapterException("missing config object");
    const Json* outbounds = arrayAt(*config, "outbounds");
    if (!outbounds || outbounds->empty()) throw FullVpnAdapterException("missing outbounds");
    const auto node = std::find_if(outbounds->begin(), outbounds->end(),
                                   [](const Json& o) { return o.is_object() && isTextAt(o, "tag", "vx-fullvpn"); });
    if (node == outbounds->end()) throw FullVpnAdapterException("no \"vx-fullvpn\" outbound");
    const std::string* type = stringAt(*node, "type");
    if (!type || std::find(kNodeTypes.begin(), kNodeTypes.end(), *type) == kNodeTypes.end()) {
        throw FullVpnAdapterException("unexpected outbound type");
    }
    const std::string* server = stringAt(*node, "server");
    if (!server || server->empty()) throw FullVpnAdapterException("outbound missing server");
    return *node;
}

// A missing list counts as no match, and entries that are no objects are skipped, so a predicate
// can rely on getting an object.
bool hasObject(const Json& config, const char* list, const std::function<bool(const Json&)>& matches) {
    const Json* entries = arrayAt(config, list);
    return entries && std::any_of(entries->begin(), entries->end(),
                                  [&](const Json& e) { return e.is_object() && matches(e); });
}

// Either form is enough: a block by the sniffed protocol, or a block of UDP port 443. The port may
// be a number or a list, so [80, 443] passes and [80] does not.
bool isQuicBlock(const Json& rule) {
    if (!isTextAt(rule, "outbound", "block")) return false;
    if (isTextAt(rule, "protocol", "quic")) return true;
    if (!isTextAt(rule, "network", "udp")) return false;
    const Json* port = memberAt(rule, "port");
    if (!port) return false;
    if (strictInt(*port) == 443) return true;
    return port->is_array() && std::any_of(port->begin(), port->end(), [](const Json& p) { return strictInt(p) == 443; });
}

// Runs on both DNS designs, so these are the rules every returned configuration meets, sanitized
// or not.
void checkBuilt(const Json& config, std::string_view priorityTarget, bool withGameOutbound) {
    const Json* route = objectAt(config, "route");
    // A missing route is refused here as well, which is what allows the rules check further down
    // to dereference it.
    if (!hasObject(config, "outbounds", [](const Json& o) { return isTextAt(o, "tag", "vx-fullvpn"); }) || !route ||
        !isTextAt(*route, "final", "vx-fullvpn")) {
        throw FullVpnAdapterException("sanitized config dropped the full-tunnel node");
    }
    if (!hasObject(config, "inbounds", [](const Json& i) {
            // Only the boolean true passes: without auto_route the interface would exist but
            // system traffic would not be led into it.
            const Json* autoRoute = memberAt(i, "auto_route");
            return isTextAt(i, "type", "tun") && isTextAt(i, "tag", "tun-in") && autoRoute && *autoRoute == Json(true);
        })) {
        throw FullVpnAdapterException("sanitized config dropped the full-tunnel inbound");
    }
    const Json* dns = objectAt(config, "dns");
    const Json* servers = dns ? arrayAt(*dns, "servers") : nullptr;
    if (!servers || servers->empty()) throw FullVpnAdapterException("sanitized config dropped the DNS servers");
    if (!hasObject(*route, "rules", isQuicBlock)) throw FullVpnAdapterException("sanitized config dropped the QUIC block rule");
    checkVornPriorityRoute(config, priorityTarget, withGameOutbound);
}

}  // namespace

FullVpnConfigAdapter::FullVpnConfigAdapter(SingboxSanitizer sanitizer, FullVpnBuildSettings settings)
    : _sanitizer(std::move(sanitizer)), _settings(std::move(settings)) {}

FullVpnRuntimeConfig FullVpnConfigAdapter::buildFullTunnelWithVornPriority(
    const Json& body, const Json& gameOutbound, const std::optional<VpnExceptionRules>& rules) const {
    const CoreConfigAddresses& a = _settings.addresses;
    Json node = _extractFullVpnOutbound(body);
    // Both are copied out now because the node is moved into the outbounds below.
    const std::string type = node["type"].get<std::string>();
    const std::string server = node["server"].get<std::string>();
    const Json* mux = memberAt(node, "multiplex");
    // A multiplex object the node was issued with is kept, even a disabled one; absent and null
    // both count as none. hysteria2 is left out because it runs over QUIC, which already carries
    // many streams on one connection.
    if (_settings.multiplexEnabled && type != "hysteria2" && (!mux || mux->is_null())) {
        node["multiplex"] = Json{{"enabled", true},
                                 {"protocol", _settings.debugFullVpnMuxProtocol},
                                 {"max_connections", _settings.multiplexMaxConnections},
                                 {"padding", false}};
    }
    const bool fakeip = type == "hysteria2";
    const bool nodeIsIpv4 = isDottedIpv4(server);
    // A host name must be resolved outside the tunnel before the node can be dialled.
    const bool needsBootstrap = !nodeIsIpv4;

    Json outbounds = Json::array({std::move(node), Json{{"type", "direct"}, {"tag", "direct"}},
                                  Json{{"type", "dns"}, {"tag", "dns-out"}}, Json{{"type", "block"}, {"tag", "block"}}});
    // A null game outbound means no priority group. The priority rules then point at the node
    // itself, so the same rules serve both cases and the final check is told which one to expect.
    const bool withGame = !gameOutbound.is_null();
    if (withGame) appendVornPriorityGroup(outbounds, gameOutbound);
    const std::string priorityTarget = withGame ? std::string(kVornPriorityTag) : "vx-fullvpn";

    // Has to be a bare IPv4 address: it serves as a resolver address and, with "/32" added, as a
    // route exclusion.
    const std::string directDns = _settings.directDnsAddressOverride.value_or(a.directResolver);
    Json exclusions = Json::array();
    // Keeps the core's own packets to the node off the tunnel, where they would loop back into it.
    // "/32" exempts exactly that one host.
    if (nodeIsIpv4) exclusions.push_back(server + "/32");
    // Both resolvers are dialled directly in the fake address design, so both need an exemption.
    // Otherwise only the resolver that finds the node's name does.
    if (fakeip) {
        exclusions.push_back(a.remoteResolver + "/32");
        exclusions.push_back(a.directResolver + "/32");
    } else if (needsBootstrap) {
        exclusions.push_back(directDns + "/32");
    }

    // Sniffing is what supplies the protocol that the "dns" and "quic" route rules below match on.
    Json tun = Json{{"type", "tun"},
                    {"tag", "tun-in"},
                    {"interface_name", "tun0"},
                    {"address", Json::array({"172.19.0.1/30"})},
                    {"mtu", _settings.tunMtuOverride.value_or(1200)},
                    {"auto_route", true},
                    {"strict_route", true},
                    {"stack", "system"},
                    {"endpoint_independent_nat", true},
                    {"sniff", true},
                    {"sniff_override_destination", true}};
    if (!exclusions.empty()) tun["inet4_route_exclude_address"] = std::move(exclusions);

    Json dns;
    // A and AAAA questions get placeholder addresses from the two ranges, which the core maps back
    // to the name when a connection arrives. Other kinds of question fall to dns-local, outside
    // the tunnel.
    if (fakeip) {
        dns = Json{{"servers", Json::array({Json{{"tag", "fake"}, {"address", "fakeip"}},
                                            Json{{"tag", "dns-remote"},
                                                 {"address", "tcp://" + a.remoteResolver},
                                                 {"detour", "direct"},
                                                 {"address_resolver", "dns-local"},
                                                 {"strategy", "ipv4_only"}},
                                            Json{{"tag", "dns-local"}, {"address", a.directResolver}, {"detour", "direct"}}})},
                   {"rules", Json::array({Json{{"query_type", Json::array({"A", "AAAA"})}, {"server", "fake"}},
                                          Json{{"outbound", "direct"}, {"server", "dns-local"}}})},
                   {"final", "dns-local"},
                   {"fakeip", Json{{"enabled", true}, {"inet4_range", "198.18.0.0/15"}, {"inet6_range", "fc00::/18"}}},
                   {"reverse_mapping", true},
                   {"strategy", "ipv4_only"},
                   {"independent_cache", true}};
    } else {
        Json servers = Json::array({Json{{"tag", "dns-remote"},
                                         {"address", _settings.remoteDnsAddressOverride.value_or("tcp://" + a.remoteResolver)},
                                         {"detour", "vx-fullvpn"},
                                         {"strategy", "ipv4_only"}}});
        Json dnsRules = Json::array();
        // For a numeric server nothing needs resolving first: dns-remote stays the only server and
        // the rule list stays empty.
        if (needsBootstrap) {
            servers.push_back(Json{{"tag", "dns-direct"}, {"address", directDns}, {"detour", "direct"}, {"strategy", "ipv4_only"}});
            // The node's own name too: through the tunnel it would wait on itself.
            dnsRules.push_back(Json{{"outbound", Json::array({"direct", "vx-fullvpn"})}, {"server", "dns-direct"}});
        }
        dns = Json{{"servers", std::move(servers)}, {"rules", std::move(dnsRules)}, {"final", "dns-remote"}, {"strategy", "ipv4_only"}};
    }

    // The first matching rule wins, so order matters. DNS comes first so that questions sent over
    // IPv6 are still answered before IPv6 is blocked, and the product's domain precedes the
    // priority rules so that it keeps to the node.
    Json routeRules = Json::array({Json{{"protocol", "dns"}, {"outbound", "dns-out"}},
                                   Json{{"ip_version", 6}, {"outbound", "block"}},
                                   Json{{"domain_suffix", Json::array({std::string(kProductDomain)})}, {"outbound", "vx-fullvpn"}}});
    for (Json& rule : vornPriorityRouteRules(priorityTarget)) routeRules.push_back(std::move(rule));
    // Blocking QUIC makes browsers fall back to TCP. It stands after the product and priority
    // rules, so UDP 443 traffic they have matched is not blocked. The next rule catches QUIC on
    // other ports.
    routeRules.push_back(Json{{"network", "udp"}, {"port", 443}, {"outbound", "block"}});
    routeRules.push_back(Json{{"protocol", "quic"}, {"outbound", "block"}});

    Json config = Json{{"inbounds", Json::array({std::move(tun)})},
                       {"dns", std::move(dns)},
                       {"outbounds", std::move(outbounds)},
                       {"route", Json{{"rules", std::move(routeRules)}, {"final", "vx-fullvpn"}, {"auto_detect_interface", false}}}};
    // Stores the fake address mappings, so an address an application still remembers after a
    // restart leads to the same name.
    if (fakeip) {
        config["experimental"] = Json{{"cache_file", Json{{"enabled", true},
                                                          {"path", "cache-fullvpn.db"},
                                                          {"cache_id", "vx-fullvpn"},
                                                          {"store_fakeip", true}}}};
    }
    // Added before the sanitizer runs, so for hysteria2 the exceptions pass through it too. Absent
    // and empty rules both leave the key out.
    if (rules && !rules->empty()) config["vx_vpn_exceptions"] = rules->toJson();

    // The sanitizer's failure becomes this adapter's own exception type, without the sanitizer's
    // text.
    if (fakeip) {
        try {
            config = _sanitizer(config).sanitizedConfig;
        } catch (const SingboxSanitizerException&) {
            throw FullVpnAdapterException("config failed sanitizer validation");
        }
    }
    checkBuilt(config, priorityTarget, withGame);

    // The node id is optional: when it is missing or no text, the configuration is still returned,
    // without an id.
    const std::string* nodeId = stringAt(body, "node_id");
    return FullVpnRuntimeConfig(std::move(config), nodeId ? std::optional<std::string>(*nodeId) : std::nullopt);
}

}  // namespace vx
