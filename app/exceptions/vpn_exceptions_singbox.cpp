/*
 * Turns the user's VPN exceptions into sing-box routing and DNS rules, and reads them back out of
 * a finished configuration. On the writing path, applyWindowsExceptions parses and vets the rules,
 * checks the tree, makes sure a direct outbound exists, then appends route rules and puts DNS
 * rules in front of those already there. sing-box acts on the first rule that matches, so the
 * order in which the builders' results are inserted matters as much as their content. On the
 * reading path, appliedExceptionsOf prefers the rules carried in the configuration and otherwise
 * infers them from the route and tun sections.
 */
#include "app/exceptions/vpn_exceptions_singbox.h"

#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/exceptions/vpn_exception_refusal.h"
#include "app/exceptions/singbox_format_exception.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// Hands back the array inside `parent`, so the caller appends to the configuration itself. An
// empty array passes; a missing key, another type or a single entry that is no object throws.
Json& requireObjectList(Json& parent, const char* key, const char* place) {
    Json* list = memberAt(parent, key);
    if (!list || !list->is_array()) throw shapeError(place);
    for (const Json& entry : *list) {
        if (!entry.is_object()) throw shapeError(place);
    }
    return *list;
}

// The exception rules name their outbound by the tag "direct", so exactly one outbound must carry
// it and it must be of that type. With none, one is appended; two, or one of another type, would
// send traffic to an unintended place and throw instead.
void ensureDirectOutbound(Json& outbounds) {
    const Json* direct = nullptr;
    int count = 0;
    for (const Json& outbound : outbounds) {
        if (isTextAt(outbound, "tag", "direct")) {
            direct = &outbound;
            ++count;
        }
    }
    if (count > 1) throw SingboxFormatException("More than one outbound is tagged direct");
    if (count == 1) {
        if (!isTextAt(*direct, "type", "direct")) throw SingboxFormatException("The direct tag is taken");
        return;
    }
    outbounds.push_back(Json{{"type", "direct"}, {"tag", "direct"}});
}

void prependDnsRules(Json& dns, const VpnExceptionRules& rules, const std::string& exceptionResolver) {
    std::optional<std::string> fakeIpTag;
    Json* servers = memberAt(dns, "servers");
    if (servers && !servers->is_array()) throw shapeError("dns.servers");
    if (!servers) {
        dns["servers"] = Json::array();
        servers = &dns["servers"];
    }
    // The search ends at the first fakeip server, even if that one has no text tag; then no
    // fake-IP rule is written.
    for (const Json& server : *servers) {
        if (isTextAt(server, "type", "fakeip")) {
            if (const std::string* tag = stringAt(server, "tag")) fakeIpTag = *tag;
            break;
        }
    }
    // This tag must stay the one exceptionDnsRule names, since DNS rules refer to servers by tag.
    servers->push_back(Json{{"tag", "dns-exc"}, {"type", "udp"}, {"server", exceptionResolver}});

    Json added = Json::array();
    // The keep rules have to name a server for the kept hosts, so they are written only when
    // "final" gives one.
    if (const std::string* final = stringAt(dns, "final")) {
        for (Json& rule : exceptionDnsKeepRules(rules, fakeIpTag, *final)) added.push_back(std::move(rule));
    }
    // The suffix rule goes after the keep rules and before the old ones. With a fakeip tag, kept
    // hosts and old rules R1 and R2, the list becomes: keep for A/AAAA, keep for the rest,
    // exceptions, R1, R2.
    added.push_back(exceptionDnsRule(rules));

    Json* existing = memberAt(dns, "rules");
    if (existing && !existing->is_array()) throw shapeError("dns.rules");
    if (existing) {
        for (Json& rule : *existing) added.push_back(std::move(rule));
    }
    dns["rules"] = std::move(added);
}

Json textList(const std::vector<std::string>& items) { return Json(items); }

}  // namespace

// Matches whole host names, not suffixes. The configuration must define an outbound tagged
// "vx-fullvpn" for this rule to lead anywhere.
std::optional<Json> exceptionKeepRule(const VpnExceptionRules& rules) {
    const std::vector<std::string> hosts = rules.keepInTunnel();
    if (hosts.empty()) return std::nullopt;
    return Json{{"domain", textList(hosts)}, {"outbound", "vx-fullvpn"}};
}

// exceptionsInAndroidConfig recognises a domain exception by these two keys and nothing else; a
// third key would make such a rule invisible to it.
Json exceptionRouteRule(const VpnExceptionRules& rules) {
    return Json{{"domain_suffix", textList(rules.domains())}, {"outbound", "direct"}};
}

// Fake IP servers answer only address queries, hence two rules. With tags "fake" and "remote", an
// A query for a kept host goes to "fake", while its TXT query misses the first rule and goes to
// "remote". Without a fakeip tag, all queries for these hosts go to `finalTag`.
Json exceptionDnsKeepRules(const VpnExceptionRules& rules, const std::optional<std::string>& fakeIpTag,
                           const std::string& finalTag) {
    Json out = Json::array();
    const std::vector<std::string> hosts = rules.keepInTunnel();
    if (hosts.empty()) return out;
    if (fakeIpTag) {
        out.push_back(Json{{"domain", textList(hosts)}, {"query_type", Json::array({"A", "AAAA"})}, {"server", *fakeIpTag}});
    }
    out.push_back(Json{{"domain", textList(hosts)}, {"server", finalTag}});
    return out;
}

Json exceptionDnsRule(const VpnExceptionRules& rules) {
    return Json{{"domain_suffix", textList(rules.domains())}, {"server", "dns-exc"}};
}

void applyWindowsExceptions(Json& config, const Json& value, const std::string& exceptionResolver) {
    if (value.is_null()) return;
    const auto rules = VpnExceptionRules::fromJson(value);
    if (!rules) throw SingboxFormatException("Bad VPN exceptions");
    if (const auto kind = refusedExceptionItem(*rules)) throw SingboxFormatException("Refused VPN exception " + *kind);
    // Rules with neither domains nor Windows programs leave the configuration untouched; not even
    // the direct outbound is added.
    if (rules->domains().empty() && rules->windowsExePaths().empty()) return;

    // Every shape is checked before the first write, so a failure leaves nothing half-applied.
    Json& outbounds = requireObjectList(config, "outbounds", "outbounds");
    Json* route = objectAt(config, "route");
    if (!route) throw shapeError("route");
    Json& routeRules = requireObjectList(*route, "rules", "route.rules");
    Json* dns = objectAt(config, "dns");
    // The dns section is optional, and program rules don't touch it, so its lists matter only when
    // there are domains. Either list may be absent: prependDnsRules creates it.
    if (dns && !rules->domains().empty()) {
        if (const Json* s = memberAt(*dns, "servers"); s && !s->is_array()) throw shapeError("dns.servers");
        if (const Json* r = memberAt(*dns, "rules"); r && !r->is_array()) throw shapeError("dns.rules");
    }

    // Goes first among the writes because it can still refuse, and it does so before its own push.
    ensureDirectOutbound(outbounds);
    if (!rules->domains().empty()) {
        // The exact-host rule must come before the suffix rule. With example.com excepted and
        // vpn.example.com kept, the kept host matches here and stays in the tunnel; in the
        // opposite order the suffix would send it out directly.
        if (auto keep = exceptionKeepRule(*rules)) routeRules.push_back(std::move(*keep));
        routeRules.push_back(exceptionRouteRule(*rules));
        if (dns) prependDnsRules(*dns, *rules, exceptionResolver);
    }
    // Placed after the domain rules, so an excepted program's traffic to a kept host still matches
    // the keep rule first.
    if (!rules->windowsExePaths().empty()) {
        Json patterns = Json::array();
        for (const std::string& path : rules->windowsExePaths()) patterns.push_back(windowsProcessPathRegex(path));
        routeRules.push_back(Json{{"process_path_regex", std::move(patterns)}, {"outbound", "direct"}});
    }
}

std::optional<VpnExceptionRules> appliedExceptionsOf(const Json& config) {
    // A carried value that isn't null settles the matter: if it is malformed or empty the answer
    // is none, and nothing is inferred.
    if (const Json* carried = memberAt(config, "vx_vpn_exceptions"); carried && !carried->is_null()) {
        auto rules = VpnExceptionRules::fromJson(*carried);
        if (!rules || rules->empty()) return std::nullopt;
        return rules;
    }
    return exceptionsInAndroidConfig(config);
}

// Rebuilds the rules from their traces: domains from plain direct suffix rules, packages from the
// exclusions of the tun inbounds. Entries that aren't text are skipped, and finding neither kind
// gives none.
std::optional<VpnExceptionRules> exceptionsInAndroidConfig(const Json& config) {
    std::vector<std::string> domains;
    const Json* route = objectAt(config, "route");
    if (const Json* rules = route ? arrayAt(*route, "rules") : nullptr) {
        for (const Json& rule : *rules) {
            if (!rule.is_object() || !isTextAt(rule, "outbound", "direct")) continue;
            const Json* suffixes = arrayAt(rule, "domain_suffix");
            if (!suffixes) continue;
            bool onlyExceptionKeys = true;
            // A further key narrows the rule, so it is not a plain exception. A direct rule with
            // only "domain_suffix" counts; the same rule with "port" added does not.
            for (const auto& [key, member] : rule.items()) {
                if (key != "domain_suffix" && key != "outbound") onlyExceptionKeys = false;
            }
            if (!onlyExceptionKeys) continue;
            for (const Json& s : *suffixes) {
                if (s.is_string()) domains.push_back(s.get<std::string>());
            }
        }
    }
    std::vector<std::string> packages;
    if (const Json* inbounds = arrayAt(config, "inbounds")) {
        for (const Json& inbound : *inbounds) {
            if (!isTextAt(inbound, "type", "tun")) continue;
            if (const Json* excluded = arrayAt(inbound, "exclude_package")) {
                for (const Json& p : *excluded) {
                    if (p.is_string()) packages.push_back(p.get<std::string>());
                }
            }
        }
    }
    VpnExceptionRules rules(domains, packages);
    if (rules.empty()) return std::nullopt;
    return rules;
}

}  // namespace vx
