/*
 * Asks the backend for an account's exceptions verdict and turns request and decoding failures
 * into an empty answer. Without a session token it returns at once and sends nothing. Otherwise
 * the decoded body goes to parseClientFeatures with the account and the current time.
 */
#include "app/exceptions_runtime/client_features_api.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {
namespace {

constexpr std::string_view kTag = log_tags::kVpnExceptionsV1;

}  // namespace

ClientFeaturesApi::ClientFeaturesApi(std::shared_ptr<HttpClient> client, std::shared_ptr<SessionBearer> bearer,
                                     std::shared_ptr<Clock> clock)
    : _client(std::move(client)), _bearer(std::move(bearer)), _clock(std::move(clock)) {}

QCoro::Task<std::optional<VpnExceptionsEligibility>> ClientFeaturesApi::fetchVpnExceptions(std::string account) {
    if (!_bearer->token()) {
        co_return std::nullopt;
    }
    // Local copies live in the coroutine frame, so the client and clock survive the wait even if
    // this object is destroyed meanwhile. Nothing after the co_await touches a member.
    const std::shared_ptr<HttpClient> client = _client;
    const std::shared_ptr<Clock> clock = _clock;
    HttpRequest request;
    request.path = "/api/client/features";
    // Lets a status such as 503 arrive as a response, so it is logged by number below.
    request.validateStatus = acceptEveryStatus;
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        logLine(kTag, "features request failed: " + describeException(answer.error()));
        co_return std::nullopt;
    }
    const HttpResponse response = answer.take();
    if (response.statusCode != 200) {
        logLine(kTag, "features answered status " + std::to_string(response.statusCode));
        co_return std::nullopt;
    }
    const std::optional<Json> body = decodeUntrustedJson(response.body);
    if (!body) {
        logLine(kTag, "features answer is no JSON, or nested too deep");
        co_return std::nullopt;
    }
    co_return parseClientFeatures(*body, account, clock->utcNow());
}

}  // namespace vx
