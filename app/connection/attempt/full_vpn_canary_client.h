#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/backend/full_vpn_fetch_result.h"
#include "app/connection/attempt/full_vpn_prepare_outcome.h"
#include "app/exceptions/vpn_exception_rules.h"
#include "app/tunnel_config/full_vpn/fullvpn_config_adapter.h"

namespace vx {

class FullVpnConfigApi;

// Fetches an issued configuration and builds the full-tunnel configuration from it.
class FullVpnCanaryClient {
public:
    static constexpr const char* kRoutingProfile = "full_tunnel_vorn_priority";

    struct Fetches {
        // (account id, location id or none) -> fetch result; never fails.
        std::function<QCoro::Task<FullVpnFetchResult>(std::string, std::optional<std::string>)> fetch;
        std::function<void()> cancelPending;
    };

    FullVpnCanaryClient(Fetches fetches, FullVpnConfigAdapter adapter,
                        std::function<std::optional<VpnExceptionRules>()> rulesForConnect);
    // Over the one configuration API, for the default route or a chosen location.
    static Fetches over(std::shared_ptr<FullVpnConfigApi> api);

    QCoro::Task<FullVpnPrepareOutcome> prepare(std::string accountId, std::optional<std::string> locationId);
    // Prepared, or fail-closed "adapter_rejected" when the builder refuses the body.
    FullVpnPrepareOutcome buildFromIssuedBody(const Json& body, bool fromCache) const;
    // Every fetch in flight answers "superseded"; back-offs stay.
    void cancelPending();

private:
    Fetches _fetches;
    FullVpnConfigAdapter _adapter;
    std::function<std::optional<VpnExceptionRules>()> _rules;
};

}  // namespace vx
