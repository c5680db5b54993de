#include "app/tunnel_config/windows/dial_domain_strategy.h"

#include <string>

#include "app/exceptions/singbox_format_exception.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/tunnel_config/ipv4_literal.h"
#include "app/tunnel_config/windows/shown_tag.h"

namespace vx {
namespace {

// Whether the outbound resolves a name itself: a direct outbound its destinations, any other
// the host name of its server when it dials it without a detour or has a resolver of its own.
bool resolvesNames(const Json& outbound) {
    if (isTextAt(outbound, "type", "direct")) return true;
    const std::string* server = stringAt(outbound, "server");
    if (!server || server->empty() || isDottedIpv4(*server) || server->find(':') != std::string::npos) return false;
    return !outbound.contains("detour") || outbound.contains("domain_resolver");
}

}  // namespace

void migrateDialDomainStrategy(Json& config) {
    Json* outbounds = arrayAt(config, "outbounds");
    if (!outbounds) return;
    const Json* route = objectAt(config, "route");
    const Json* fallback = route ? memberAt(*route, "default_domain_resolver") : nullptr;
    for (Json& outbound : *outbounds) {
        if (!outbound.is_object() || !outbound.contains("domain_strategy")) continue;
        const Json strategy = takeMember(outbound, "domain_strategy");
        if (!strategy.is_string()) throw shapeError("outbounds[].domain_strategy");
        if (strategy.get_ref<const std::string&>().empty() || !resolvesNames(outbound)) continue;

        Json resolver = outbound.contains("domain_resolver") ? takeMember(outbound, "domain_resolver")
                                                             : (fallback ? *fallback : Json());
        if (resolver.is_string()) resolver = Json{{"server", resolver}};
        if (!resolver.is_object() || !stringAt(resolver, "server")) {
            const std::string* tag = stringAt(outbound, "tag");
            throw SingboxFormatException("The outbound \"" + (tag ? shownTag(*tag) : std::string()) +
                                         "\" asks for domain_strategy, but no DNS server resolves its names");
        }
        // A strategy the resolver names itself already wins over the dial field's.
        if (!resolver.contains("strategy")) resolver["strategy"] = strategy;
        outbound["domain_resolver"] = std::move(resolver);
    }
}

}  // namespace vx
