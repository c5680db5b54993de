/*
 * Finds configurations in which a server's host name could only be resolved by going through that
 * same server. Outbounds and DNS servers become pieces in one map, linked by what they dial
 * through, their group members and their resolver. From each piece with a resolver, a search then
 * follows those links, and arriving back at the piece is a loop. For example, outbound "p" is
 * resolved by DNS server "d", whose detour is "p": the search goes from d to p and the
 * configuration is refused with an exception.
 */
#include "app/tunnel_config/windows/resolution_loops.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/exceptions/singbox_format_exception.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/tunnel_config/ipv4_literal.h"
#include "app/tunnel_config/windows/shown_tag.h"

namespace vx {
namespace {

// What has to work before a piece can carry traffic: the outbound it dials through, the members
// of a group, and the DNS server that resolves its own server's name.
struct Piece {
    std::string name;  // "outbound \"x\"" or "DNS server \"x\""
    std::vector<std::string> needs;
    std::string resolver;  // the key of the DNS server that resolves its server name, if any
};

// The prefixes keep an outbound and a DNS server with the same tag apart, since both kinds share
// one map.
std::string outboundKey(const std::string& tag) { return "o:" + tag; }
std::string serverKey(const std::string& tag) { return "d:" + tag; }

bool isDomain(const Json& value) {
    // Text with a colon is taken as an IPv6 address, which needs no resolving.
    const std::string* text = strictString(value);
    return text && !text->empty() && !isDottedIpv4(*text) && text->find(':') == std::string::npos;
}

// A resolver is written either as a bare server tag or as an object with a "server" member.
// Anything else gives empty text, which the callers treat as no resolver.
std::string resolverServer(const Json* resolver) {
    if (!resolver) return {};
    if (const std::string* text = strictString(*resolver)) return *text;
    if (const std::string* server = resolver->is_object() ? stringAt(*resolver, "server") : nullptr) return *server;
    return {};
}

std::map<std::string, Piece> piecesOf(const Json& config) {
    std::map<std::string, Piece> pieces;
    const Json* route = objectAt(config, "route");
    const std::string fallback = resolverServer(route ? memberAt(*route, "default_domain_resolver") : nullptr);
    if (const Json* outbounds = arrayAt(config, "outbounds")) {
        for (const Json& outbound : *outbounds) {
            const std::string* tag = outbound.is_object() ? stringAt(outbound, "tag") : nullptr;
            // Nothing can refer to an outbound without a tag, so it cannot be part of a loop.
            if (!tag) continue;
            Piece piece{"outbound \"" + shownTag(*tag) + "\"", {}, {}};
            const std::string* detour = stringAt(outbound, "detour");
            if (detour) piece.needs.push_back(outboundKey(*detour));
            if (const Json* members = arrayAt(outbound, "outbounds")) {
                for (const Json& member : *members) {
                    if (const std::string* name = strictString(member)) piece.needs.push_back(outboundKey(*name));
                }
            }
            // Through a detour the name travels on as it is, unless a resolver of its own is given.
            const Json* server = memberAt(outbound, "server");
            if (server && isDomain(*server)) {
                const std::string own = resolverServer(memberAt(outbound, "domain_resolver"));
                const std::string resolver = own.empty() && !detour ? fallback : own;
                if (!resolver.empty()) piece.resolver = serverKey(resolver);
            }
            pieces[outboundKey(*tag)] = std::move(piece);
        }
    }
    const Json* dns = objectAt(config, "dns");
    if (const Json* servers = dns ? arrayAt(*dns, "servers") : nullptr) {
        for (const Json& server : *servers) {
            const std::string* tag = server.is_object() ? stringAt(server, "tag") : nullptr;
            if (!tag) continue;
            Piece piece{"DNS server \"" + shownTag(*tag) + "\"", {}, {}};
            if (const std::string* detour = stringAt(server, "detour")) piece.needs.push_back(outboundKey(*detour));
            const Json* address = memberAt(server, "server");
            if (address && isDomain(*address)) {
                const std::string resolver = resolverServer(memberAt(server, "domain_resolver"));
                if (!resolver.empty()) piece.resolver = serverKey(resolver);
            }
            pieces[serverKey(*tag)] = std::move(piece);
        }
    }
    return pieces;
}

// Whether `target` is among what `from` needs, at any depth.
bool leadsTo(const std::map<std::string, Piece>& pieces, const std::string& from, const std::string& target) {
    std::set<std::string> seen{from};
    std::vector<std::string> open{from};
    while (!open.empty()) {
        const std::string at = std::move(open.back());
        open.pop_back();
        // The start is tested as well, so a DNS server named as its own resolver is found at once.
        if (at == target) return true;
        const auto piece = pieces.find(at);
        // A tag that no piece carries is a dead end, not an error; this check does not report
        // dangling references.
        if (piece == pieces.end()) continue;
        // A copy, because the map is const and the keys are moved out of the list below. Marking
        // keys as seen when they are queued lets the search end even if the links form a ring that
        // misses the target.
        std::vector<std::string> next = piece->second.needs;
        if (!piece->second.resolver.empty()) next.push_back(piece->second.resolver);
        for (std::string& key : next) {
            if (seen.insert(key).second) open.push_back(std::move(key));
        }
    }
    return false;
}

}  // namespace

void refuseResolutionLoops(const Json& config) {
    const std::map<std::string, Piece> pieces = piecesOf(config);
    // The map is ordered by key, so DNS servers ("d:") are checked before outbounds ("o:") and the
    // same configuration names the same loop each time.
    for (const auto& [key, piece] : pieces) {
        // Only loops that pass through a piece's resolver are refused here; a ring made purely of
        // detours or group members goes unreported. The search starts at the resolver rather than
        // at the piece, which would otherwise match itself immediately.
        if (piece.resolver.empty()) continue;
        if (!leadsTo(pieces, piece.resolver, key)) continue;
        const auto resolver = pieces.find(piece.resolver);
        throw SingboxFormatException("The " + piece.name + " resolves its server name through the " +
                                     (resolver == pieces.end() ? std::string("DNS server") : resolver->second.name) +
                                     ", which can only be reached through it");
    }
}

}  // namespace vx
