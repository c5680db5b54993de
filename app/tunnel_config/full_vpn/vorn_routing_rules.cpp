/*
 * Builds the route rules and the selector that steer one game's traffic, and checks afterwards
 * that a configuration still carries them. The two parts meet through tags: the rules name the
 * target passed in, while the group bears kVornPriorityTag and lists the game outbound ahead of
 * "vx-fullvpn". The check covers the rules first and goes on to the group only when a game
 * outbound is in use.
 */
#include "app/tunnel_config/full_vpn/vorn_routing_rules.h"

#include <algorithm>
#include <vector>

#include "app/tunnel_config/full_vpn/fullvpn_adapter_exception.h"
#include "app/exceptions/product_domain.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// A rule that keeps backend traffic on the node; it carries "domain_suffix" but is no game rule.
bool isControlPlaneBypass(const Json& rule) {
    if (!isTextAt(rule, "outbound", "vx-fullvpn")) return false;
    const Json* suffixes = arrayAt(rule, "domain_suffix");
    // When the game rules point at "vx-fullvpn" too, only the product domain tells this rule apart
    // from them.
    return suffixes && std::any_of(suffixes->begin(), suffixes->end(), [](const Json& s) {
               return s.is_string() && s.get_ref<const std::string&>() == kProductDomain;
           });
}

}  // namespace

Json vornPriorityRouteRules(std::string_view priorityTarget) {
    Json domains = Json::array();
    for (std::string_view d : vornGameDomains()) domains.push_back(std::string(d));
    // Three separate rules mean that matching one is enough. Put into a single rule, package, port
    // and domain would have to match together.
    return Json::array({
        Json{{"package_name", Json::array({std::string(kVornPackage)})}, {"outbound", priorityTarget}},
        Json{{"port", Json::array({9339, 9340, 9338})}, {"outbound", priorityTarget}},
        Json{{"domain_suffix", std::move(domains)}, {"outbound", priorityTarget}},
    });
}

void appendVornPriorityGroup(Json& outbounds, const Json& gameOutbound) {
    const std::string* tag = stringAt(gameOutbound, "tag");
    // Both tag checks come before the first push_back, so a refusal leaves outbounds untouched.
    if (!tag || tag->empty()) throw FullVpnAdapterException("game outbound missing tag");
    // With this tag the group would list "vx-fullvpn" twice and have no second way out.
    if (*tag == "vx-fullvpn") throw FullVpnAdapterException("game outbound tag collides with the full VPN node");
    outbounds.push_back(gameOutbound);
    outbounds.push_back(Json{{"type", "selector"},
                             {"tag", kVornPriorityTag},
                             {"outbounds", Json::array({*tag, "vx-fullvpn"})},
                             {"default", *tag}});
}

void checkVornPriorityRoute(const Json& config, std::string_view priorityTarget, bool withGameOutbound) {
    // A const lvalue like *routeRules, so the conditional in the loop yields a reference and
    // copies no list.
    static const Json kNoList = Json::array();
    const Json* route = objectAt(config, "route");
    const Json* routeRules = route ? arrayAt(*route, "rules") : nullptr;
    bool anyGameRule = false;
    for (const Json& rule : routeRules ? *routeRules : kNoList) {
        if (!rule.is_object() || isTextAt(rule, "outbound", "block") || isControlPlaneBypass(rule)) continue;
        // Any remaining rule with one of these three keys is taken for a game rule, so each of
        // them must name the target, not only those built by vornPriorityRouteRules.
        if (!rule.contains("package_name") && !rule.contains("port") && !rule.contains("domain_suffix")) continue;
        anyGameRule = true;
        // Tested before the target comparison, so "direct" is refused even when it is passed as
        // priorityTarget.
        if (isTextAt(rule, "outbound", "direct")) throw FullVpnAdapterException("Vorn must not route to direct");
        if (!isTextAt(rule, "outbound", priorityTarget)) throw FullVpnAdapterException("Vorn rule lost its egress target");
    }
    if (!anyGameRule) throw FullVpnAdapterException("Vorn priority rules were dropped");
    if (!withGameOutbound) return;

    std::vector<std::string> members;
    if (const Json* outbounds = arrayAt(config, "outbounds")) {
        const auto group = std::find_if(outbounds->begin(), outbounds->end(), [](const Json& o) {
            return o.is_object() && isTextAt(o, "tag", kVornPriorityTag);
        });
        if (group != outbounds->end()) {
            if (const Json* list = arrayAt(*group, "outbounds")) {
                for (const Json& m : *list) {
                    if (m.is_string()) members.push_back(m.get<std::string>());
                }
            }
        }
    }
    const auto lists = [&](std::string_view tag) { return std::find(members.begin(), members.end(), tag) != members.end(); };
    // A missing group, a missing member list and a list without strings all leave members empty,
    // so this one test covers them.
    if (members.empty()) throw FullVpnAdapterException("Vorn priority group was dropped");
    if (lists("direct")) throw FullVpnAdapterException("Vorn priority group must not include direct");
    if (!lists("vx-fullvpn")) throw FullVpnAdapterException("Vorn priority group lost its vx-fullvpn failover member");
}

}  // namespace vx
