/*
 * Turns a deep copy of a configuration into the newer form in one pass. Tags named by route rules,
 * "final" and DNS server detours are the roots; reachableTags follows detours and group members
 * from them, and outbounds outside that set or of type "dns" are left out. Reachability has to be
 * computed before hijackDnsRules runs, because that step erases the outbound names that serve as
 * roots. The sniff rule goes in last, ahead of every rewritten route rule.
 */
#include "app/tunnel_config/windows/singbox_stock_migration.h"

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/exceptions/singbox_format_exception.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_copy.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

bool isGroup(const Json& outbound) {
    return isTextAt(outbound, "type", "selector") || isTextAt(outbound, "type", "urltest");
}

// Only an absent key gets an empty array; a key that is present with null or another type is
// refused, so malformed input is not silently replaced. The returned reference points into
// `parent`.
Json& requireArrayOrCreate(Json& parent, const char* key, const char* place) {
    if (!parent.contains(key)) parent[key] = Json::array();
    Json& value = parent[key];
    if (!value.is_array()) throw shapeError(place);
    return value;
}

// Repeated tags may be pushed, since reachableTags skips a tag it has already reached.
void collectRuleRoots(const Json& rules, std::vector<std::string>& roots) {
    for (const Json& rule : rules) {
        if (!rule.is_object()) continue;
        if (const std::string* target = stringAt(rule, "outbound")) roots.push_back(*target);
        if (const Json* nested = arrayAt(rule, "rules")) collectRuleRoots(*nested, roots);
    }
}

std::set<std::string> reachableTags(const Json& outbounds, const std::vector<std::string>& roots) {
    // Several outbounds may share a tag; all of them are followed.
    std::unordered_map<std::string, std::vector<const Json*>> byTag;
    for (const Json& outbound : outbounds) {
        if (const std::string* tag = stringAt(outbound, "tag")) byTag[*tag].push_back(&outbound);
    }
    std::set<std::string> reached;
    // The reversed copy makes the stack pop the roots in their original order.
    std::vector<std::string> work(roots.rbegin(), roots.rend());
    while (!work.empty()) {
        const std::string tag = std::move(work.back());
        work.pop_back();
        // The insert is also the visited test, so two outbounds that detour through each other end
        // the walk instead of looping. A tag that no outbound carries stays in the result, which
        // does no harm because the caller only looks up tags of existing outbounds.
        if (!reached.insert(tag).second) continue;
        const auto found = byTag.find(tag);
        if (found == byTag.end()) continue;
        for (const Json* outbound : found->second) {
            if (const std::string* detour = stringAt(*outbound, "detour"); detour && !reached.count(*detour)) {
                work.push_back(*detour);
            }
            if (!isGroup(*outbound)) continue;
            if (const Json* members = arrayAt(*outbound, "outbounds")) {
                for (const Json& member : *members) {
                    if (const std::string* m = strictString(member); m && !reached.count(*m)) work.push_back(*m);
                }
            }
        }
    }
    return reached;
}

// Rules that sent traffic to a DNS outbound (at any depth) become "hijack-dns" actions; at the
// top level, so does every rule matching the DNS protocol.
void hijackDnsRules(Json& rules, const std::set<std::string>& dnsTags, bool topLevel) {
    for (Json& rule : rules) {
        if (!rule.is_object()) throw shapeError("route.rules");
        const std::string* target = stringAt(rule, "outbound");
        // At the top level {"protocol": "dns", "outbound": "a"} becomes {"protocol": "dns",
        // "action": "hijack-dns"}. The same rule nested under "rules" keeps its outbound unless
        // "a" is in dnsTags.
        if ((target && dnsTags.count(*target)) || (topLevel && isTextAt(rule, "protocol", "dns"))) {
            // `target` points into the member erased here and must not be read afterwards.
            rule.erase("outbound");
            rule["action"] = "hijack-dns";
        }
        if (Json* nested = arrayAt(rule, "rules")) hijackDnsRules(*nested, dnsTags, false);
    }
}

}  // namespace

Json migrateSingboxToStock113(const Json& config) {
    if (!config.is_object()) throw shapeError("the top level");
    Json copy = deepCopy(config);

    // Add missing sections first: adding a member later would move the others.
    if (!copy.contains("outbounds")) copy["outbounds"] = Json::array();
    if (!copy.contains("route")) copy["route"] = Json::object();
    Json& outbounds = copy["outbounds"];
    if (!outbounds.is_array()) throw shapeError("outbounds");
    for (const Json& outbound : outbounds) {
        if (!outbound.is_object()) throw shapeError("outbounds");
    }

    Json& route = copy["route"];
    if (!route.is_object()) throw shapeError("route");
    Json& rules = requireArrayOrCreate(route, "rules", "route.rules");
    for (const Json& rule : rules) {
        if (!rule.is_object()) throw shapeError("route.rules");
    }

    std::vector<std::string> roots;
    collectRuleRoots(rules, roots);
    if (const std::string* final = stringAt(route, "final")) roots.push_back(*final);
    if (const Json* dns = objectAt(copy, "dns")) {
        if (const Json* servers = arrayAt(*dns, "servers")) {
            for (const Json& server : *servers) {
                if (const std::string* detour = stringAt(server, "detour")) roots.push_back(*detour);
            }
        }
    }
    const std::set<std::string> reached = reachableTags(outbounds, roots);

    std::set<std::string> droppedDns;
    std::set<std::string> keptTags;
    Json kept = Json::array();
    for (Json& outbound : outbounds) {
        const std::string* tag = stringAt(outbound, "tag");
        // An outbound without a text tag cannot be named by any reference, so it counts as
        // unreachable and is dropped.
        if (!tag || !reached.count(*tag)) continue;
        if (isTextAt(outbound, "type", "dns")) {
            droppedDns.insert(*tag);
            continue;
        }
        keptTags.insert(*tag);
        kept.push_back(std::move(outbound));
    }
    std::set<std::string> goneDns;
    // A tag is gone only if no kept outbound shares it. With a "dns" and a "direct" outbound both
    // tagged "x", references to "x" still resolve, so groups keep it and its rules are not
    // hijacked on its account.
    for (const std::string& tag : droppedDns) {
        if (!keptTags.count(tag)) goneDns.insert(tag);
    }
    // A group must not keep naming a DNS outbound that is gone.
    for (Json& outbound : kept) {
        Json* members = isGroup(outbound) ? arrayAt(outbound, "outbounds") : nullptr;
        if (!members || goneDns.empty()) continue;
        Json pruned = Json::array();
        for (Json& member : *members) {
            const std::string* m = strictString(member);
            if (!m || !goneDns.count(*m)) pruned.push_back(std::move(member));
        }
        *members = std::move(pruned);
    }

    std::set<std::string> dnsTags = goneDns;
    // Rules naming "dns-out" are hijacked even when no outbound of that tag was dropped.
    dnsTags.insert("dns-out");
    hijackDnsRules(rules, dnsTags, true);
    copy["outbounds"] = std::move(kept);

    bool sniffing = false;
    if (Json* inbounds = memberAt(copy, "inbounds")) {
        if (!inbounds->is_array()) throw shapeError("inbounds");
        for (Json& inbound : *inbounds) {
            if (!inbound.is_object()) continue;
            // A null "sniff" counts as absent. One inbound that sets it is enough for the shared
            // rule, and the per-inbound keys are removed from each inbound object either way.
            if (const Json* sniff = memberAt(inbound, "sniff"); sniff && !sniff->is_null()) sniffing = true;
            inbound.erase("sniff");
            inbound.erase("sniff_override_destination");
            inbound.erase("sniff_timeout");
        }
    }
    // Sniffing has to come before the other rules, because a match on "protocol" needs the
    // protocol it detects.
    if (sniffing) rules.insert(rules.begin(), Json{{"action", "sniff"}});
    return copy;
}

}  // namespace vx
