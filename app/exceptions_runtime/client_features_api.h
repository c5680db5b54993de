#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"
#include "app/foundation/time/clock.h"
#include "app/http/http_client.h"
#include "app/settings/session_bearer.h"

namespace vx {

// The backend's client-features endpoint, asked for the exceptions verdict of one account.
class ClientFeaturesApi {
public:
    // `client` carries the session and accepts every status (authenticatedClient).
    ClientFeaturesApi(std::shared_ptr<HttpClient> client, std::shared_ptr<SessionBearer> bearer,
                      std::shared_ptr<Clock> clock);

    // Never fails: no session, any status but 200, a failed request or an answer that gives no
    // verdict all give none (logged).
    QCoro::Task<std::optional<VpnExceptionsEligibility>> fetchVpnExceptions(std::string account);

private:
    std::shared_ptr<HttpClient> _client;
    std::shared_ptr<SessionBearer> _bearer;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
