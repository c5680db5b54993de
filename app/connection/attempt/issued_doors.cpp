/*
 * Reads and rewrites the server and port pairs of an issued JSON body. The readers walk
 * config.outbounds for the outbound tagged kNodeTag, and alt_entries for the reserves; the writers
 * edit a copy and give none when nothing was changed. issuedBodyPreferringEntry combines both
 * readers with issuedBodyWithEntry, and fullVpnCandidateOffersNewDoor compares two bodies through
 * the same readers. The remaining functions wrap a built configuration, attach a CDN hint to it
 * and read that back, and log its DNS servers.
 */
#include "app/connection/attempt/issued_doors.h"

#include <stdexcept>

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_copy.h"
#include "app/foundation/log/log.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"

namespace vx {
namespace {

constexpr const char* kNodeTag = "vx-fullvpn";

// The body's outbound list; a "config" that is present but no map is an error.
const Json* outboundsOf(const Json& body) {
    // A missing config gives null, which callers take as "no outbounds"; the throw below passes
    // through fullVpnPrimaryEntry and shape to their callers.
    const Json* config = memberAt(body, "config");
    if (!config) return nullptr;
    if (!config->is_object()) throw std::invalid_argument("issued body: \"config\" is not a map");
    return arrayAt(*config, "outbounds");
}

Json door(const std::string& server, std::int64_t port) { return Json{{"server", server}, {"server_port", port}}; }

// Builds a comparison key from the entries that have both host and path, in a fixed order, so
// equal entries give equal text. A cdn_entry with host a.example and path /x gives
// "cdn_entry:a.example/x"; without a usable entry the text is empty.
std::string namedEntries(const Json& body) {
    std::string text;
    for (const char* key : {"cdn_reserve", "cdn_entry"}) {
        const Json* entry = objectAt(body, key);
        const std::string* host = entry ? stringAt(*entry, "host") : nullptr;
        const std::string* path = entry ? stringAt(*entry, "path") : nullptr;
        if (host && path) {
            if (!text.empty()) text += ",";
            text += std::string(key) + ":" + *host + *path;
        }
    }
    return text;
}

// Strings print without their quotes and other values as JSON; a missing member and a JSON null
// both print "null".
std::string printed(const Json* value) {
    if (!value || value->is_null()) return "null";
    if (value->is_string()) return value->get<std::string>();
    return value->dump();
}

// Describes the first tagged outbound without its server and port, so bodies that differ only in
// their door compare equal. Without a transport the type counts as tcp with an empty path: type x
// with server name a.example gives "x|tcp||a.example".
std::string shape(const Json& body) {
    const Json* outbounds = outboundsOf(body);
    if (!outbounds) return "none";
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object() || !isTextAt(outbound, "tag", kNodeTag)) continue;
        std::string transportType = "tcp";
        std::string transportPath;
        if (const Json* transport = objectAt(outbound, "transport")) {
            transportType = printed(memberAt(*transport, "type"));
            transportPath = printed(memberAt(*transport, "path"));
        }
        std::string serverName;
        if (const Json* tls = objectAt(outbound, "tls")) serverName = printed(memberAt(*tls, "server_name"));
        return printed(memberAt(outbound, "type")) + "|" + transportType + "|" + transportPath + "|" + serverName;
    }
    return "none";
}

}  // namespace

// A member missing on either side makes the doors different, even when both lack it. Values are
// compared as JSON, so the text "443" does not equal the number 443.
bool sameDoor(const Json& a, const Json& b) {
    const Json* serverA = memberAt(a, "server");
    const Json* serverB = memberAt(b, "server");
    const Json* portA = memberAt(a, "server_port");
    const Json* portB = memberAt(b, "server_port");
    return serverA && serverB && portA && portB && *serverA == *serverB && *portA == *portB;
}

std::string doorText(const Json& entry) {
    return printed(memberAt(entry, "server")) + ":" + printed(memberAt(entry, "server_port"));
}

std::optional<Json> fullVpnPrimaryEntry(const std::optional<Json>& body) {
    if (!body) return std::nullopt;
    const Json* outbounds = outboundsOf(*body);
    if (!outbounds) return std::nullopt;
    for (const Json& outbound : *outbounds) {
        if (!outbound.is_object() || !isTextAt(outbound, "tag", kNodeTag)) continue;
        const std::string* server = stringAt(outbound, "server");
        const Json* port = memberAt(outbound, "server_port");
        const std::optional<std::int64_t> number = port ? strictInt(*port) : std::nullopt;
        // A tagged outbound without a non-empty server and an integer port is passed over, and the
        // search goes on to the next one.
        if (server && !server->empty() && number) return door(*server, *number);
    }
    return std::nullopt;
}

std::vector<Json> fullVpnAlternateEntries(const std::optional<Json>& body) {
    std::vector<Json> doors;
    const Json* list = body ? arrayAt(*body, "alt_entries") : nullptr;
    if (!list) return doors;
    for (const Json& element : *list) {
        if (!element.is_object()) continue;
        const std::string* server = stringAt(element, "server");
        const Json* port = memberAt(element, "server_port");
        const std::optional<std::int64_t> number = port ? strictInt(*port) : std::nullopt;
        // One unusable entry is skipped without giving up the list; ports 0 and 65536 are both
        // dropped.
        if (!server || server->empty() || !number || *number < 1 || *number > 65535) continue;
        Json candidate = door(*server, *number);
        bool seen = false;
        // The first of several equal doors is kept and the order stays as issued: A, B, A gives A,
        // B.
        for (const Json& kept : doors) seen = seen || sameDoor(kept, candidate);
        if (!seen) doors.push_back(std::move(candidate));
    }
    return doors;
}

std::optional<Json> issuedBodyWithEntry(const std::optional<Json>& body, const Json& entry) {
    if (!body) return std::nullopt;
    Json copy = *body;
    bool changed = false;
    if (Json* config = objectAt(copy, "config")) {
        if (Json* outbounds = arrayAt(*config, "outbounds")) {
            for (Json& outbound : *outbounds) {
                if (!outbound.is_object() || !isTextAt(outbound, "tag", kNodeTag)) continue;
                // at() throws when the entry lacks the member, so the entry must be a full door.
                // The outbound's other members stay as they were.
                outbound["server"] = entry.at("server");
                outbound["server_port"] = entry.at("server_port");
                changed = true;
            }
        }
    }
    if (!changed) return std::nullopt;
    return copy;
}

std::optional<Json> issuedBodyPreferringEntry(const std::optional<Json>& body, const std::optional<Json>& preferred) {
    if (!body || !preferred) return std::nullopt;
    const std::optional<Json> primary = fullVpnPrimaryEntry(body);
    if (!primary) return std::nullopt;
    std::vector<Json> doors{*primary};
    for (Json& reserve : fullVpnAlternateEntries(body)) doors.push_back(std::move(reserve));
    // The size serves as "not found"; the loop stops at the first match, and index 0 means the
    // preferred door is already primary.
    std::size_t at = doors.size();
    for (std::size_t i = 0; i < doors.size() && at == doors.size(); ++i) {
        if (sameDoor(doors[i], *preferred)) at = i;
    }
    if (at == doors.size() || at == 0) return std::nullopt;
    std::optional<Json> copy = issuedBodyWithEntry(body, doors[at]);
    if (!copy) return std::nullopt;
    // With doors P, A, B and B preferred, at is 2 and the new reserve list is P, A. The list is
    // rebuilt from the parsed doors, so its entries carry just server and port.
    Json rest = Json::array();
    for (std::size_t i = 0; i < doors.size(); ++i) {
        if (i != at) rest.push_back(doors[i]);
    }
    (*copy)["alt_entries"] = std::move(rest);
    return copy;
}

bool fullVpnCandidateOffersNewDoor(const Json& candidate, const std::optional<Json>& current) {
    const std::optional<Json> door = fullVpnPrimaryEntry(candidate);
    if (!door) return false;
    if (!current) return true;
    const std::string named = namedEntries(candidate);
    // Named entries count only when the candidate has some; a candidate that merely lacks those of
    // the current body is not new for that reason.
    if (!named.empty() && named != namedEntries(*current)) return true;
    // A changed type, transport or server name is worth trying even through a door already known.
    if (shape(candidate) != shape(*current)) return true;
    // With the same shape, the candidate's primary door decides. If the current body has primary P
    // and reserve A, a candidate with primary A offers nothing new, while one with B does.
    if (const std::optional<Json> primary = fullVpnPrimaryEntry(current); primary && sameDoor(*primary, *door)) {
        return false;
    }
    for (const Json& reserve : fullVpnAlternateEntries(current)) {
        if (sameDoor(reserve, *door)) return false;
    }
    return true;
}

SubscriptionConfig wrapFullVpn(const FullVpnRuntimeConfig& config, SubscriptionConfig::Clock::time_point now) {
    return SubscriptionConfig::forFullVpn(std::make_shared<const Json>(config.config()), config.nodeId(), now);
}

SubscriptionConfig withCdnHint(SubscriptionConfig config, const std::optional<Json>& body,
                               const std::optional<std::string>& locationId) {
    if (!config.raw) return config;
    std::optional<std::string> serverName;
    if (const Json* outbounds = arrayAt(*config.raw, "outbounds")) {
        for (const Json& outbound : *outbounds) {
            if (!outbound.is_object() || !isTextAt(outbound, "tag", kNodeTag)) continue;
            const Json* tls = objectAt(outbound, "tls");
            if (!tls) continue;
            const Json* name = memberAt(*tls, "server_name");
            // A JSON null counts as no name, but a number or a map is refused rather than ignored.
            if (name && !name->is_null() && !name->is_string()) {
                throw std::invalid_argument("issued node: TLS \"server_name\" is not text");
            }
            // With several tagged outbounds that have TLS, the last one decides, and it resets the
            // name to none when it has no name of its own.
            serverName = name && name->is_string() ? std::optional<std::string>(name->get<std::string>()) : std::nullopt;
        }
    }
    const std::optional<Json> hint = body ? windowsCdnHintFor(*body, !locationId, serverName) : std::nullopt;
    if (hint) {
        // The raw JSON is shared and const, so the hint goes into a copy that replaces the
        // pointer; other holders keep the value without the hint.
        Json raw = *config.raw;
        raw["vx_cdn_entry"] = *hint;
        config.raw = std::make_shared<const Json>(std::move(raw));
    }
    return config;
}

std::optional<std::string> cdnHintHost(const SubscriptionConfig& config) {
    const Json* hint = config.raw ? objectAt(*config.raw, "vx_cdn_entry") : nullptr;
    const std::string* host = hint ? stringAt(*hint, "host") : nullptr;
    return host ? std::optional<std::string>(*host) : std::nullopt;
}

void logDnsShape(const FullVpnRuntimeConfig& config) {
    const Json* dns = objectAt(config.config(), "dns");
    const Json* servers = dns ? arrayAt(*dns, "servers") : nullptr;
    if (!servers) return;
    std::string line;
    for (const Json& server : *servers) {
        if (!server.is_object()) continue;
        if (!line.empty()) line += " ";
        const Json* detour = memberAt(server, "detour");
        line += printed(memberAt(server, "tag")) + "=" + printed(memberAt(server, "address")) + "@" +
                (detour ? printed(detour) : std::string("tun"));
    }
    logLine(log_tags::kFullvpnDnsSplitV1, line + " final=" + printed(memberAt(*dns, "final")));
}

}  // namespace vx
