/*
 * Runs the whole conversion on a copy of the held configuration, as a fixed sequence in
 * windowsSingboxConfig. The stock migration comes first and guarantees that "route", its "rules"
 * and "outbounds" exist, which later steps rely on. Rules stop naming block outbounds before those
 * are removed, and DNS conversion precedes the CDN step so that resolvers are bound to the real
 * node and not to the group replacing it. The loop check comes last and sees the finished result.
 */
#include "app/tunnel_config/windows/windows_singbox_config.h"

#include <initializer_list>
#include <unordered_set>

#include "app/exceptions/vpn_exceptions_singbox.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/tunnel_config/windows/dial_domain_strategy.h"
#include "app/tunnel_config/windows/resolution_loops.h"
#include "app/tunnel_config/windows/singbox_stock_migration.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "app/tunnel_config/windows/windows_dns_conversion.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

constexpr const char* kIpv6Prefix = "fdfe:dcba:9876::1/126";

// Absent keys are fine here, since the callers test required values themselves. An extra key means
// a narrower rule, which must not be treated as the general reject and moved to the head.
bool onlyKeys(const Json& rule, std::initializer_list<std::string_view> keys) {
    for (const auto& [key, member] : rule.items()) {
        bool allowed = false;
        for (std::string_view k : keys) allowed = allowed || key == k;
        if (!allowed) return false;
    }
    return true;
}

// A member for which strictInt gives no value compares unequal, so it is simply no match.
bool isIntEqual(const Json& rule, const char* key, std::int64_t value) {
    const Json* member = memberAt(rule, key);
    return member && strictInt(*member) == value;
}

bool isIpv6Reject(const Json& r) {
    return isTextAt(r, "action", "reject") && isIntEqual(r, "ip_version", 6) && onlyKeys(r, {"ip_version", "action", "no_drop"});
}

bool isUdp443Reject(const Json& r) {
    return isTextAt(r, "action", "reject") && isTextAt(r, "network", "udp") && isIntEqual(r, "port", 443) &&
           onlyKeys(r, {"network", "port", "action", "no_drop"});
}

// Recognises the hijack rule that _rejectAtConnectOnWindows writes, so running that step again
// does not add a second copy.
bool isIpv6DnsHijack(const Json& r) {
    return isTextAt(r, "action", "hijack-dns") && isIntEqual(r, "ip_version", 6) && isIntEqual(r, "port", 53) &&
           onlyKeys(r, {"ip_version", "port", "action"});
}

Json& routeRulesOf(Json& config) {
    Json* route = objectAt(config, "route");
    if (!route) throw shapeError("route");
    Json* rules = arrayAt(*route, "rules");
    if (!rules) throw shapeError("route.rules");
    return *rules;
}

// A list member as its entries; the core also takes a single text for such lists.
void appendEntries(Json& out, const Json& value) {
    if (value.is_array()) {
        for (const Json& entry : value) out.push_back(entry);
    } else if (!value.is_null()) {
        out.push_back(value);
    }
}

// Entries are joined in the order existing, IPv4, IPv6, and the first of equal ones is kept:
// existing [A], IPv4 "B" and IPv6 [A] give [A, B]. The two old keys are removed even when they
// hold nothing, and `target` is not created for an empty result.
void mergeRouteAddresses(Json& inbound, const char* target, const char* ipv4, const char* ipv6) {
    Json merged = Json::array();
    if (const Json* existing = memberAt(inbound, target)) appendEntries(merged, *existing);
    appendEntries(merged, takeMember(inbound, ipv4));
    appendEntries(merged, takeMember(inbound, ipv6));
    if (merged.empty()) return;
    std::unordered_set<std::string> seen;
    Json unique = Json::array();
    for (Json& entry : merged) {
        if (seen.insert(canonicalJson(entry)).second) unique.push_back(std::move(entry));
    }
    inbound[target] = std::move(unique);
}

void convertTunInbounds(Json& config) {
    Json* inbounds = memberAt(config, "inbounds");
    if (!inbounds) return;
    if (!inbounds->is_array()) throw shapeError("inbounds");
    // Counts tun inbounds only: the first gets the bare name, the second the suffix "-1", whatever
    // other inbounds stand between them.
    int handled = 0;
    for (Json& inbound : *inbounds) {
        if (!isTextAt(inbound, "type", "tun")) continue;
        // The host's adapter sweep recognises the program's own adapters by these names.
        inbound["interface_name"] = handled == 0 ? std::string("Veltrix") : "Veltrix-" + std::to_string(handled);
        ++handled;
        inbound.erase("include_package");
        inbound.erase("exclude_package");
        mergeRouteAddresses(inbound, "route_address", "inet4_route_address", "inet6_route_address");
        mergeRouteAddresses(inbound, "route_exclude_address", "inet4_route_exclude_address", "inet6_route_exclude_address");

        Json addresses = Json::array();
        appendEntries(addresses, inbound.contains("address") ? inbound["address"] : Json());
        bool hasIpv6 = false;
        for (const Json& a : addresses) {
            hasIpv6 = hasIpv6 || (a.is_string() && a.get_ref<const std::string&>().find(':') != std::string::npos);
        }
        // A colon marks an IPv6 address. The tunnel needs one so that IPv6 traffic enters it and
        // meets the route rules; an address already present is kept and none is added.
        if (!hasIpv6) addresses.push_back(kIpv6Prefix);
        inbound["address"] = std::move(addresses);

        if (const Json* mtu = memberAt(inbound, "mtu")) {
            // IPv6 requires an MTU of at least 1280, and the interface has an IPv6 address by now.
            // 1200 becomes 1280, 1400 stays, and a missing value is not filled in.
            if (const auto value = strictInt(*mtu); value && *value < 1280) inbound["mtu"] = 1280;
        }
        inbound.erase("endpoint_independent_nat");
    }
}

}  // namespace

void migrateRules(Json& rules, const std::set<std::string>& blockTags) {
    for (Json& rule : rules) {
        if (!rule.is_object()) throw shapeError("route.rules");
        if (Json* nested = arrayAt(rule, "rules")) migrateRules(*nested, blockTags);
        const std::string* target = stringAt(rule, "outbound");
        // {"ip_version": 6, "outbound": "b"} with "b" a block tag becomes {"ip_version": 6,
        // "action": "reject"}, the form that isIpv6Reject looks for in the next step.
        if (target && blockTags.count(*target)) {
            rule.erase("outbound");
            rule["action"] = "reject";
        }
    }
}

// Takes the recognised rules out wherever they stand and writes at most one of each at the front.
// The remaining rules keep their order behind them, including a leading "sniff" rule; the moved
// rules match on IP version, network and port, so they need no sniffing.
void _rejectAtConnectOnWindows(Json& config) {
    Json& rules = routeRulesOf(config);
    bool ipv6Reject = false;
    bool udp443Reject = false;
    Json kept = Json::array();
    for (Json& rule : rules) {
        const bool v6 = isIpv6Reject(rule);
        const bool quic = isUdp443Reject(rule);
        ipv6Reject = ipv6Reject || v6;
        udp443Reject = udp443Reject || quic;
        if (!v6 && !quic && !isIpv6DnsHijack(rule)) kept.push_back(std::move(rule));
    }
    Json head = Json::array();
    // The first match wins, so the port 53 rule must precede the IPv6 reject or DNS queries over
    // IPv6 would be refused. "no_drop" keeps the core answering with a rejection when many arrive,
    // instead of going over to silent drops.
    if (ipv6Reject) {
        head.push_back(Json{{"ip_version", 6}, {"port", 53}, {"action", "hijack-dns"}});
        head.push_back(Json{{"ip_version", 6}, {"action", "reject"}, {"no_drop", true}});
    }
    if (udp443Reject) head.push_back(Json{{"network", "udp"}, {"port", 443}, {"action", "reject"}, {"no_drop", true}});
    for (Json& rule : kept) head.push_back(std::move(rule));
    rules = std::move(head);
}

void _dropFullVpnMuxOnWindows(Json& config) {
    Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds) return;
    for (Json& outbound : *outbounds) {
        if (isTextAt(outbound, "tag", "vx-fullvpn")) outbound.erase("multiplex");
    }
}

Json windowsSingboxConfig(const Json& held, const CoreConfigAddresses& addresses) {
    Json config = migrateSingboxToStock113(held);

    // The private keys are taken out so that the core does not see them, and are held for the
    // later steps. This happens before the references below are taken, since removing a top-level
    // member can move the others.
    const Json cdnHint = takeMember(config, "vx_cdn_entry");
    const Json exceptions = takeMember(config, "vx_vpn_exceptions");

    Json& route = config["route"];
    route.erase("override_android_vpn");
    route["auto_detect_interface"] = true;

    Json& outbounds = config["outbounds"];
    std::set<std::string> blockTags;
    for (const Json& outbound : outbounds) {
        const std::string* tag = stringAt(outbound, "tag");
        if (tag && isTextAt(outbound, "type", "block")) blockTags.insert(*tag);
    }
    // Must run while the block outbounds' tags are known, and before the reject step, which
    // recognises only rules that already have the "reject" action.
    migrateRules(routeRulesOf(config), blockTags);
    _rejectAtConnectOnWindows(config);

    Json withoutBlock = Json::array();
    for (Json& outbound : outbounds) {
        if (!isTextAt(outbound, "type", "block")) withoutBlock.push_back(std::move(outbound));
    }
    outbounds = std::move(withoutBlock);
    // Has to run while "vx-fullvpn" still names the node itself; after the CDN step that tag may
    // belong to the group.
    _dropFullVpnMuxOnWindows(config);

    if (config.contains("dns")) convertDnsForWindows(config);
    migrateDialDomainStrategy(config);
    _preferCdnEntryOnWindows(config, cdnHint, addresses);
    convertTunInbounds(config);
    applyWindowsExceptions(config, exceptions, addresses.exceptionResolver);
    // Detours and resolvers added by the steps above can close a loop as well, so the check has to
    // follow them all.
    refuseResolutionLoops(config);
    return config;
}

}  // namespace vx
