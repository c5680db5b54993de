#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/http/http_client.h"
#include "app/settings/session_bearer.h"
#include "app/backend/session_transport.h"

namespace vx {

inline constexpr Clock::Duration kBackendConnectTimeout = std::chrono::seconds(8);
inline constexpr Clock::Duration kBackendReceiveTimeout = std::chrono::seconds(12);

// "Veltrix/<version> (client; windows)", or "(client; windows; <suffix>)" with a non-empty suffix.
std::string backendUserAgent(std::optional<std::string_view> suffix = std::nullopt);

struct BackendClientOptions {
    std::optional<QUrl> baseUrl;                     // the API's main address when empty
    std::optional<HttpResponseType> responseType;    // plain text when empty
    std::optional<std::string> userAgentSuffix;
    HttpStatusCheck validateStatus;                  // 200 to 299 when empty
};

// The options every backend client shares: User-Agent, time-outs, base address; redirects are
// never followed.
HttpOptions backendHttpOptions(const SessionTransport& transport, const BackendClientOptions& options);

// A backend client that carries the session of `bearer` (the process-wide holder when empty).
std::shared_ptr<HttpClient> authenticatedClient(const SessionTransport& transport, BackendClientOptions options = {},
                                                std::shared_ptr<SessionBearer> bearer = nullptr);

}  // namespace vx
