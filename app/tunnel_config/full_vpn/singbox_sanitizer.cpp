/*
 * Cleans the outbound list of a configuration in stages: elements that are no objects and dnstt
 * outbounds go first, then outbounds and group members that refer to absent tags, pass after pass.
 * Group defaults and the route are repaired afterwards, because they must be checked against the
 * surviving list. The work is done on copies, and one stats object goes through the stages
 * collecting counts and notes. An input without outbounds, or a result without a hysteria2
 * outbound, ends in an exception.
 */
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"

#include <algorithm>
#include <cctype>

#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// Bounds the cleanup, since a pass can expose new dangling references. With A detouring to B and B
// to a missing C, the first pass drops B, the second drops A and the third finds nothing to do.
constexpr int kMaxPasses = 5;

bool isGroup(const Json& outbound) {
    return isTextAt(outbound, "type", "selector") || isTextAt(outbound, "type", "urltest");
}

// An empty string counts as absent, so an empty detour, default or final is not taken for a
// reference.
const std::string* nonEmptyText(const Json& object, std::string_view key) {
    const std::string* s = stringAt(object, key);
    return s && !s->empty() ? s : nullptr;
}

std::string lowerAscii(std::string s) {
    // The parameter is unsigned char because tolower is undefined for the negative values that
    // bytes above 127 take where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// One dependency pass; true when it removed anything.
bool dependencyPass(Json& outbounds, SingboxSanitizerStats& stats) {
    // The tags are collected once before the loop, so an outbound dropped in this pass still
    // counts as present for the others. Its referrers are caught in the next pass, which is why a
    // result of true asks for another one.
    const std::set<std::string> tags = collectOutboundTags(outbounds);
    Json next = Json::array();
    bool changed = false;
    for (Json& outbound : outbounds) {
        if (isGroup(outbound)) {
            Json* members = arrayAt(outbound, "outbounds");
            if (!members) {
                ++stats.emptyGroups;
                changed = true;
                continue;
            }
            Json kept = Json::array();
            for (const Json& member : *members) {
                const std::string* tag = strictString(member);
                // A member survives only as a string that names a present tag. From members a, x
                // and b with no outbound x, two are kept and prunedRefs grows by 1.
                if (tag && tags.count(*tag)) kept.push_back(member);
            }
            const int removed = static_cast<int>(members->size() - kept.size());
            if (removed > 0) {
                stats.prunedRefs += removed;
                changed = true;
            }
            // A group without members is dropped whole, which can leave its own tag dangling
            // elsewhere. The flag is set here as well, because a group that arrived empty has
            // removed equal to 0.
            if (kept.empty()) {
                ++stats.emptyGroups;
                changed = true;
                continue;
            }
            *members = std::move(kept);
        } else if (const std::string* detour = nonEmptyText(outbound, "detour"); detour && !tags.count(*detour)) {
            ++stats.missingDepsDropped;
            changed = true;
            continue;
        }
        // Moving leaves hollow elements in the old list, which is replaced as a whole after the
        // loop.
        next.push_back(std::move(outbound));
    }
    outbounds = std::move(next);
    return changed;
}

bool hasDanglingReference(const Json& outbounds) {
    const std::set<std::string> tags = collectOutboundTags(outbounds);
    for (const Json& outbound : outbounds) {
        if (isGroup(outbound)) {
            if (const Json* members = arrayAt(outbound, "outbounds")) {
                for (const Json& member : *members) {
                    const std::string* tag = strictString(member);
                    if (!tag || !tags.count(*tag)) return true;
                }
            }
        } else if (const std::string* detour = nonEmptyText(outbound, "detour"); detour && !tags.count(*detour)) {
            return true;
        }
    }
    return false;
}

void repairGroupDefaults(Json& outbounds, SingboxSanitizerStats& stats) {
    for (Json& outbound : outbounds) {
        if (!isGroup(outbound)) continue;
        const std::string* fallback = nonEmptyText(outbound, "default");
        const Json* members = arrayAt(outbound, "outbounds");
        if (!fallback || !members || members->empty()) continue;
        if (std::find(members->begin(), members->end(), Json(*fallback)) != members->end()) continue;
        // Only a default that is no longer among the members gets here. The key already exists, so
        // the assignment inserts nothing, but fallback points into the replaced value and must not
        // be read afterwards.
        outbound["default"] = members->front();
        stats.notes.push_back("group default repointed to a surviving candidate");
    }
}

Json repairRoute(const Json& route, const Json& outbounds, SingboxSanitizerStats& stats) {
    Json repaired = route;
    const std::set<std::string> tags = collectOutboundTags(outbounds);
    if (Json* rules = arrayAt(repaired, "rules")) {
        Json kept = Json::array();
        for (const Json& rule : *rules) {
            // A rule that names no target, or is no object, has nothing to dangle and is kept. A
            // rule whose target is gone is dropped, not repointed.
            const std::string* target = rule.is_object() ? nonEmptyText(rule, "outbound") : nullptr;
            if (target && !tags.count(*target)) {
                ++stats.routeRulesDropped;
            } else {
                kept.push_back(rule);
            }
        }
        if (stats.routeRulesDropped > 0) *rules = std::move(kept);
    }
    if (const std::string* final = nonEmptyText(repaired, "final"); final && !tags.count(*final)) {
        if (const auto fallback = _pickFinalFallback(outbounds)) {
            repaired["final"] = *fallback;
            stats.notes.push_back("route.final repointed to a surviving outbound");
        } else {
            repaired.erase("final");
            stats.notes.push_back("route.final removed (no valid target survived)");
        }
    }
    return repaired;
}

}  // namespace

bool SingboxSanitizerStats::changed() const {
    // Dropped outbounds of any kind show in the count, as the sanitizer never adds one. Repointed
    // defaults and finals leave the counts equal and show only through their notes.
    return outboundsAfter != outboundsBefore || routeRulesDropped > 0 || prunedRefs > 0 || !notes.empty();
}

std::string SingboxSanitizerStats::summary() const {
    return "outbounds " + std::to_string(outboundsBefore) + " -> " + std::to_string(outboundsAfter) +
           ", dnstt=" + std::to_string(dnsttDropped) + ", missingDeps=" + std::to_string(missingDepsDropped) +
           ", prunedRefs=" + std::to_string(prunedRefs) + ", emptyGroups=" + std::to_string(emptyGroups) +
           ", routeRules-=" + std::to_string(routeRulesDropped) + ", hy2=" + std::to_string(hysteria2Left);
}

std::set<std::string> collectOutboundTags(const Json& outbounds) {
    std::set<std::string> tags;
    if (!outbounds.is_array()) return tags;
    for (const Json& outbound : outbounds) {
        if (const std::string* tag = nonEmptyText(outbound, "tag")) tags.insert(*tag);
    }
    return tags;
}

// The type must equal "dnstt", while the tag need only contain it, both regardless of case. A tag
// such as "My-DNSTT-1" is enough whatever the type says.
bool _isDnsttOutbound(const Json& outbound) {
    if (const std::string* type = stringAt(outbound, "type"); type && lowerAscii(*type) == "dnstt") return true;
    const std::string* tag = stringAt(outbound, "tag");
    return tag && lowerAscii(*tag).find("dnstt") != std::string::npos;
}

std::optional<std::string> _pickFinalFallback(const Json& outbounds) {
    // The order of types outranks the order in the list: a hysteria2 outbound wins over a direct
    // one listed before it. Only when none of the three types offers a tag does the first
    // outbound's tag serve, whatever its type.
    for (const char* type : {"selector", "hysteria2", "direct"}) {
        for (const Json& outbound : outbounds) {
            if (!isTextAt(outbound, "type", type)) continue;
            if (const std::string* tag = nonEmptyText(outbound, "tag")) return *tag;
        }
    }
    if (!outbounds.empty()) {
        if (const std::string* tag = stringAt(outbounds.front(), "tag")) return *tag;
    }
    return std::nullopt;
}

SingboxSanitizerResult sanitizeVeltrixSingboxConfig(const Json& config) {
    const Json* input = arrayAt(config, "outbounds");
    if (!input || input->empty()) throw SingboxSanitizerException("config has no outbounds list");

    SingboxSanitizerStats stats;
    stats.outboundsBefore = static_cast<int>(input->size());

    Json outbounds = Json::array();
    for (const Json& outbound : *input) {
        if (!outbound.is_object()) continue;
        // These leave before the dependency passes, so references to them are then cleaned up like
        // those to any missing tag.
        if (_isDnsttOutbound(outbound)) {
            ++stats.dnsttDropped;
            continue;
        }
        outbounds.push_back(outbound);
    }

    bool converged = false;
    for (int pass = 0; pass < kMaxPasses && !converged; ++pass) {
        converged = !dependencyPass(outbounds, stats);
    }
    repairGroupDefaults(outbounds, stats);
    // Running out of passes is no error by itself: the last pass may have removed the final bad
    // reference and still reported a change. Only a reference that really dangles makes the result
    // unusable.
    if (!converged && hasDanglingReference(outbounds)) {
        throw SingboxSanitizerException("dependency cleanup did not converge");
    }

    Json result = config;
    if (const Json* route = objectAt(config, "route")) result["route"] = repairRoute(*route, outbounds, stats);

    stats.hysteria2Left = static_cast<int>(std::count_if(outbounds.begin(), outbounds.end(), [](const Json& o) {
        return isTextAt(o, "type", "hysteria2");
    }));
    // Counted after the cleanup, so a hysteria2 outbound dropped for its missing detour does not
    // help here.
    if (stats.hysteria2Left == 0) throw SingboxSanitizerException("no hysteria2 outbound remains after sanitization");

    std::set<std::string> seen;
    for (const Json& outbound : outbounds) {
        const std::string* tag = nonEmptyText(outbound, "tag");
        // Duplicates are noted but not removed, and the break keeps it to one note however many
        // there are.
        if (tag && !seen.insert(*tag).second) {
            stats.notes.push_back("duplicate outbound tags present in source config");
            break;
        }
    }

    // Must be read before the move below, after which the list no longer holds its elements.
    stats.outboundsAfter = static_cast<int>(outbounds.size());
    result["outbounds"] = std::move(outbounds);
    return {std::move(result), std::move(stats)};
}

}  // namespace vx
