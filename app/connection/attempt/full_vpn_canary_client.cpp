/*
 * Fetches an issued configuration and turns it into a prepared or fail-closed outcome. `prepare`
 * awaits the fetch callable and hands an issued body to `buildFromIssuedBody`, which callers can
 * also use directly for a stored body. A fetch that issued nothing keeps its status in the
 * outcome.
 */
#include "app/connection/attempt/full_vpn_canary_client.h"

#include "app/backend/full_vpn_config_api.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"

namespace vx {

FullVpnCanaryClient::FullVpnCanaryClient(Fetches fetches, FullVpnConfigAdapter adapter,
                                         std::function<std::optional<VpnExceptionRules>()> rulesForConnect)
    : _fetches(std::move(fetches)), _adapter(std::move(adapter)), _rules(std::move(rulesForConnect)) {}

// Both callables copy the shared pointer, so the API object lives as long as the returned Fetches.
FullVpnCanaryClient::Fetches FullVpnCanaryClient::over(std::shared_ptr<FullVpnConfigApi> api) {
    return Fetches{
        .fetch = [api](std::string accountId, std::optional<std::string> locationId) {
            return locationId ? api->fetchLocationConfig(std::move(accountId), *locationId, std::string(kRoutingProfile))
                              : api->fetchConfig(std::move(accountId), std::string(kRoutingProfile));
        },
        .cancelPending = [api] { api->cancelPending(false); },
    };
}

QCoro::Task<FullVpnPrepareOutcome> FullVpnCanaryClient::prepare(std::string accountId,
                                                               std::optional<std::string> locationId) {
    // Copying the callable into the coroutine frame keeps its captures alive during the wait. The
    // client itself must also outlive that wait, because building uses its members.
    const auto fetch = _fetches.fetch;
    FullVpnFetchResult result = co_await fetch(std::move(accountId), std::move(locationId));
    if (!result.isIssued()) {
        co_return FullVpnPrepareOutcome::failClosed(result.status);
    }
    co_return buildFromIssuedBody(*result.body, false);
}

FullVpnPrepareOutcome FullVpnCanaryClient::buildFromIssuedBody(const Json& body, bool fromCache) const {
    Json game;
    if (const Json* config = objectAt(body, "config")) {
        if (const Json* outbounds = arrayAt(*config, "outbounds")) {
            for (const Json& outbound : *outbounds) {
                // The first outbound with this tag wins; without a match, the adapter receives the
                // default-constructed `game`.
                if (outbound.is_object() && isTextAt(outbound, "tag", "vx-hy2-pool")) {
                    game = outbound;
                    break;
                }
            }
        }
    }
    // Only the adapter's own exception becomes an outcome; others reach the caller. The exception
    // rules are read anew for each build.
    try {
        return FullVpnPrepareOutcome::prepared(
            _adapter.buildFullTunnelWithVornPriority(body, game, _rules ? _rules() : std::nullopt), fromCache, body);
    } catch (const FullVpnAdapterException&) {
        return FullVpnPrepareOutcome::failClosed(std::string("adapter_rejected"));
    }
}

void FullVpnCanaryClient::cancelPending() {
    if (_fetches.cancelPending) _fetches.cancelPending();
}

}  // namespace vx
