/*
 * Takes a parsed core configuration and answers an edited copy, or none when the edit has nothing
 * to do. Rules, groups and detours name outbounds by tag, so removing or replacing an outbound
 * means following its tag through the other parts. The functions share no state but meet at the
 * pool tag in the route rules: once rules are retargeted away from it, blockQuicForCompat no
 * longer finds its place after them and guardGamePool has no rule left to guard.
 */
#include "app/tunnel_config/subscription/subscription_rewrites.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string>

#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

constexpr const char* kHyPool = "vx-hy2-pool";
// This tag among the outbounds tells guardGamePool that the guard is already in place, so running
// it again changes nothing.
constexpr const char* kGameGuard = "vx-game-guard";

// A non-empty text member, else none.
std::optional<std::string> nonEmptyText(const Json& object, std::string_view key) {
    const std::string* text = stringAt(object, key);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

bool listHoldsText(const Json& list, std::string_view text) {
    return list.is_array() &&
           std::any_of(list.begin(), list.end(), [&](const Json& item) { return item.is_string() && item == text; });
}

bool isPort443(const Json& port) {
    if (strictInt(port) == 443) return true;
    return port.is_array() &&
           std::any_of(port.begin(), port.end(), [](const Json& item) { return strictInt(item) == 443; });
}

// The route's "rules" list, when "route" is an object holding one.
const Json* routeRules(const Json& config) {
    const Json* route = objectAt(config, "route");
    return route ? arrayAt(*route, "rules") : nullptr;
}

Json withRouteRules(const Json& config, Json rules) {
    Json out = config;
    out["route"]["rules"] = std::move(rules);
    return out;
}

// Every rule object sending traffic to `from` sends it to `to`; none when no rule does.
std::optional<Json> retargetRules(const Json& config, std::string_view from, std::string_view to) {
    // Only the "outbound" of the route's rules is rewritten. The route's "final", group members
    // and detours that name `from` keep it, so the old outbound must stay while one of them names
    // it.
    const Json* rules = routeRules(config);
    if (!rules) return std::nullopt;
    Json rewritten = Json::array();
    bool changed = false;
    for (const Json& rule : *rules) {
        if (isTextAt(rule, "outbound", from)) {
            Json copy = rule;
            copy["outbound"] = std::string(to);
            rewritten.push_back(std::move(copy));
            changed = true;
        } else {
            rewritten.push_back(rule);
        }
    }
    if (!changed) return std::nullopt;
    return withRouteRules(config, std::move(rewritten));
}

bool isCrashProneType(const Json& outbound) {
    return isTextAt(outbound, "type", "mieru") || isTextAt(outbound, "type", "dnstt");
}

}  // namespace

std::optional<Json> stripDefaultInterface(const Json& config) {
    const Json* route = objectAt(config, "route");
    if (!route || !route->contains("default_interface")) return std::nullopt;
    Json out = config;
    out["route"].erase("default_interface");
    return out;
}

// Gathers the tags of the crash-prone outbounds, widens that set with outbounds that dial through
// them, then rebuilds the outbounds, group member lists and route rules without those tags, so
// that none of these still names a dropped outbound.
std::optional<Json> stripCrashProneOutbounds(const Json& config) {
    const Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds || outbounds->empty()) return std::nullopt;

    std::set<std::string> dropped;
    bool anyCrashProne = false;
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object() || !isCrashProneType(outbound)) continue;
        anyCrashProne = true;
        if (auto tag = nonEmptyText(outbound, "tag")) dropped.insert(*tag);
    }
    if (!anyCrashProne) return std::nullopt;

    // Repeats until a pass adds nothing, because a detour chain may be listed in reverse. With c
    // through b through a dropped a, listed as c, b, a, the first pass adds b, the second c, and
    // the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Json& outbound : *outbounds) {
            if (!outbound.is_object()) continue;
            const auto tag = nonEmptyText(outbound, "tag");
            const std::string* detour = stringAt(outbound, "detour");
            if (tag && !dropped.count(*tag) && detour && dropped.count(*detour)) {
                dropped.insert(*tag);
                grew = true;
            }
        }
    }

    Json kept = Json::array();
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object() || isCrashProneType(outbound)) continue;
        const std::string* tag = stringAt(outbound, "tag");
        if (tag && dropped.count(*tag)) continue;
        Json copy = outbound;
        const bool group = isTextAt(copy, "type", "selector") || isTextAt(copy, "type", "urltest");
        if (Json* members = arrayAt(copy, "outbounds"); group && members) {
            Json remaining = Json::array();
            for (const Json& member : *members)
                if (!(member.is_string() && dropped.count(member.get<std::string>()))) remaining.push_back(member);
            *members = std::move(remaining);
        }
        kept.push_back(std::move(copy));
    }

    Json out = config;
    out["outbounds"] = std::move(kept);
    const Json* route = objectAt(config, "route");
    // A missing or non-object route gives an empty object here, and the emptiness check before
    // writing back then leaves the configuration's own "route" as it was.
    Json routeCopy = route ? *route : Json::object();
    if (Json* rules = arrayAt(routeCopy, "rules")) {
        Json remaining = Json::array();
        for (const Json& rule : *rules) {
            const std::string* target = rule.is_object() ? stringAt(rule, "outbound") : nullptr;
            if (!(target && dropped.count(*target))) remaining.push_back(rule);
        }
        *rules = std::move(remaining);
    }
    if (!routeCopy.empty()) out["route"] = std::move(routeCopy);
    return out;
}

std::optional<Json> normaliseTunInbound(const Json& config, bool liteMode) {
    const Json* inbounds = arrayAt(config, "inbounds");
    if (!inbounds) return std::nullopt;
    const std::int64_t limit = liteMode ? 1200 : 1500;
    Json rewritten = Json::array();
    bool changed = false;
    for (const Json& inbound : *inbounds) {
        if (!inbound.is_object() || !isTextAt(inbound, "type", "tun")) {
            rewritten.push_back(inbound);
            continue;
        }
        const Json* mtuValue = memberAt(inbound, "mtu");
        const std::optional<std::int64_t> mtu = mtuValue ? strictInt(*mtuValue) : std::nullopt;
        // Lite mode also sets an MTU that is missing or unreadable, while normal mode only lowers
        // one that is too high. In lite mode 1400 becomes 1200 and 1100 stays; in normal mode 9000
        // becomes 1500 and a missing value stays missing.
        const bool fixMtu = liteMode ? !(mtu && *mtu <= 1200) : (mtu && *mtu > 1500);
        if (!fixMtu && !inbound.contains("include_package")) {
            rewritten.push_back(inbound);
            continue;
        }
        Json copy = inbound;
        copy.erase("include_package");
        if (fixMtu) copy["mtu"] = limit;
        rewritten.push_back(std::move(copy));
        changed = true;
    }
    if (!changed) return std::nullopt;
    Json out = config;
    out["inbounds"] = std::move(rewritten);
    return out;
}

std::optional<Json> blockQuicForCompat(const Json& config) {
    const Json* rules = routeRules(config);
    if (!rules) return std::nullopt;
    // One block of either kind is enough to leave the rules alone: QUIC by protocol, or UDP to
    // port 443, where a list such as [80, 443] counts too.
    const bool alreadyBlocked = std::any_of(rules->begin(), rules->end(), [](const Json& rule) {
        if (!rule.is_object() || !isTextAt(rule, "outbound", "block")) return false;
        if (isTextAt(rule, "protocol", "quic")) return true;
        const Json* port = memberAt(rule, "port");
        return isTextAt(rule, "network", "udp") && port && isPort443(*port);
    });
    if (alreadyBlocked) return std::nullopt;

    // Rules are matched in order, so the blocks go after the last rule that targets the pool;
    // placed earlier they would take UDP traffic meant for it. With pool rules at 1 and 3 the
    // blocks land at 4 and 5. Without a pool rule they go to the front.
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < rules->size(); ++i)
        if (isTextAt((*rules)[i], "outbound", kHyPool)) insertAt = i + 1;
    Json rewritten = Json::array();
    // Runs one step past the last rule, because the blocks belong at the very end when the last
    // rule targets the pool or the list is empty.
    for (std::size_t i = 0; i <= rules->size(); ++i) {
        if (i == insertAt) {
            rewritten.push_back(Json{{"network", "udp"}, {"port", 443}, {"outbound", "block"}});
            rewritten.push_back(Json{{"protocol", "quic"}, {"outbound", "block"}});
        }
        if (i < rules->size()) rewritten.push_back((*rules)[i]);
    }
    return withRouteRules(config, std::move(rewritten));
}

std::optional<Json> forceTcpDefaultForCompat(const Json& config) {
    const Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds) return std::nullopt;
    Json rewritten = Json::array();
    bool changed = false;
    for (const Json& outbound : *outbounds) {
        const Json* members = outbound.is_object() ? arrayAt(outbound, "outbounds") : nullptr;
        // A selector's default has to be one of its own members, hence the test for "Auto" in the
        // list. A missing default differs from "Auto" and is filled in as well.
        if (members && isTextAt(outbound, "type", "selector") && isTextAt(outbound, "tag", "Select") &&
            listHoldsText(*members, "Auto") && listHoldsText(*members, kHyPool) &&
            !isTextAt(outbound, "default", "Auto")) {
            Json copy = outbound;
            copy["default"] = "Auto";
            rewritten.push_back(std::move(copy));
            changed = true;
        } else {
            rewritten.push_back(outbound);
        }
    }
    if (!changed) return std::nullopt;
    Json out = config;
    out["outbounds"] = std::move(rewritten);
    return out;
}

std::optional<Json> rewriteHyToAutoForLegacyArm(const Json& config) { return retargetRules(config, kHyPool, "Auto"); }

// Marks the outbounds that can be reached by tag from the route and DNS sections, then keeps the
// marked ones in their old order.
std::optional<Json> pruneUnreachableOutbounds(const Json& config) {
    const Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds || outbounds->empty()) return std::nullopt;
    std::set<std::string> tags;
    for (const Json& outbound : *outbounds) {
        const auto tag = outbound.is_object() ? nonEmptyText(outbound, "tag") : std::nullopt;
        // Reachability is followed by tag, so a single missing, empty or repeated tag gives up the
        // whole pruning. Past this loop each outbound is an object with a text tag, which the
        // unchecked reads of "tag" further down depend on.
        if (!tag || !tags.insert(*tag).second) return std::nullopt;
    }

    std::deque<std::string> work;
    const auto addRoot = [&work](const Json& object, std::string_view key) {
        if (auto text = object.is_object() ? nonEmptyText(object, key) : std::nullopt) work.push_back(*text);
    };
    if (const Json* route = objectAt(config, "route")) {
        addRoot(*route, "final");
        if (const Json* rules = arrayAt(*route, "rules"))
            for (const Json& rule : *rules) addRoot(rule, "outbound");
    }
    if (const Json* dns = objectAt(config, "dns")) {
        if (const Json* servers = arrayAt(*dns, "servers"))
            for (const Json& server : *servers) addRoot(server, "detour");
        if (const Json* rules = arrayAt(*dns, "rules"))
            for (const Json& rule : *rules) addRoot(rule, "outbound");
    }
    // Tested before the shadowsocks outbounds are added: they are starting points too, but on
    // their own they would let everything they do not reach be pruned.
    if (work.empty()) return std::nullopt;
    for (const Json& outbound : *outbounds)
        if (isTextAt(outbound, "type", "shadowsocks")) work.push_back(outbound["tag"].get<std::string>());

    std::set<std::string> seen;
    while (!work.empty()) {
        const std::string tag = std::move(work.front());
        work.pop_front();
        // Groups and detours may name a tag several times or form a ring; visiting each tag once
        // ends the walk.
        if (!seen.insert(tag).second) continue;
        const auto found = std::find_if(outbounds->begin(), outbounds->end(),
                                        [&](const Json& outbound) { return isTextAt(outbound, "tag", tag); });
        if (found == outbounds->end()) continue;
        if (const Json* members = arrayAt(*found, "outbounds"))
            for (const Json& member : *members)
                if (member.is_string() && !member.get<std::string>().empty()) work.push_back(member.get<std::string>());
        if (auto detour = nonEmptyText(*found, "detour")) work.push_back(*detour);
    }

    Json kept = Json::array();
    for (const Json& outbound : *outbounds)
        if (seen.count(outbound["tag"].get<std::string>())) kept.push_back(outbound);
    // Nothing is kept when the references name only absent outbounds, and the configuration then
    // stays as it is. Equal sizes mean nothing was pruned.
    if (kept.empty() || kept.size() == outbounds->size()) return std::nullopt;
    Json out = config;
    out["outbounds"] = std::move(kept);
    return out;
}

// Puts a selector in front of the pool: the rules that targeted the pool now target the guard,
// which starts on the pool and can be switched to one of its members.
std::optional<Json> guardGamePool(const Json& config) {
    const Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds) return std::nullopt;
    const Json* members = nullptr;
    for (const Json& outbound : *outbounds) {
        if (isTextAt(outbound, "tag", kGameGuard)) return std::nullopt;
        if (isTextAt(outbound, "tag", kHyPool) && isTextAt(outbound, "type", "urltest")) {
            if (const Json* list = arrayAt(outbound, "outbounds")) members = list;
        }
    }
    if (!members || members->empty()) return std::nullopt;

    auto out = retargetRules(config, kHyPool, kGameGuard);
    if (!out) return std::nullopt;
    // With pool members a and b the guard lists the pool, a and b. The pool has to be listed
    // because it is the default named below.
    Json guardMembers = Json::array({kHyPool});
    for (const Json& member : *members) guardMembers.push_back(member);
    Json guard = {{"type", "selector"},
                  {"tag", kGameGuard},
                  {"outbounds", std::move(guardMembers)},
                  {"default", kHyPool},
                  {"interrupt_exist_connections", false}};
    Json rewrittenOutbounds = Json::array({std::move(guard)});
    for (const Json& outbound : *outbounds) rewrittenOutbounds.push_back(outbound);
    (*out)["outbounds"] = std::move(rewrittenOutbounds);
    return out;
}

}  // namespace vx
