#include "app/backend/authenticated_client.h"

#include "app/foundation/version/app_version.h"
#include "app/backend/session_interceptor.h"

namespace vx {

namespace {
// The client's UI platform as the backend knows it; the application behaves as its Windows build.
constexpr std::string_view kUserAgentPlatform = "windows";
}  // namespace

std::string backendUserAgent(std::optional<std::string_view> suffix) {
    std::string agent = std::string(kProductName) + "/" + std::string(kAppVersion) + " (client; " +
                        std::string(kUserAgentPlatform);
    if (suffix && !suffix->empty()) agent += "; " + std::string(*suffix);
    return agent + ")";
}

HttpOptions backendHttpOptions(const SessionTransport& transport, const BackendClientOptions& options) {
    HttpOptions http;
    http.baseUrl = options.baseUrl.value_or(transport.endpoints.mainAddress);
    http.connectTimeout = kBackendConnectTimeout;
    http.receiveTimeout = kBackendReceiveTimeout;
    http.headers.set("User-Agent", backendUserAgent(options.userAgentSuffix));
    http.responseType = options.responseType.value_or(HttpResponseType::plain);
    http.validateStatus = options.validateStatus;
    // No backend call needs a redirect: a 3xx is the answer and its status is what the call maps.
    http.followRedirects = false;
    return http;
}

std::shared_ptr<HttpClient> authenticatedClient(const SessionTransport& transport, BackendClientOptions options,
                                                std::shared_ptr<SessionBearer> bearer) {
    auto client = std::make_shared<HttpClient>(transport.http, backendHttpOptions(transport, options));
    attachSession(*client, bearer ? std::move(bearer) : SessionBearer::instance(), transport.endpoints);
    return client;
}

}  // namespace vx
