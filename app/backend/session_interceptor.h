#pragma once

#include <memory>

#include "app/backend/api_endpoints.h"
#include "app/http/http_client.h"
#include "app/http/http_interceptor.h"
#include "app/settings/session_bearer.h"

namespace vx {

inline constexpr Clock::Duration kSessionRestoreWait = std::chrono::seconds(3);

// Holds back requests that need the session until the stored session is restored (at most 3 s),
// refuses them when there is still none, and carries the bearer to the API's own origins only.
class SessionInterceptor final : public HttpInterceptor {
public:
    SessionInterceptor(std::shared_ptr<SessionBearer> bearer, ApiEndpoints endpoints, std::shared_ptr<Clock> clock);

    QCoro::Task<> onRequest(HttpRequest& request) override;

private:
    std::shared_ptr<SessionBearer> _bearer;
    ApiEndpoints _endpoints;
    std::shared_ptr<Clock> _clock;
};

// Adds a SessionInterceptor for `bearer` unless the client already carries one.
void attachSession(HttpClient& client, std::shared_ptr<SessionBearer> bearer, const ApiEndpoints& endpoints);

}  // namespace vx
