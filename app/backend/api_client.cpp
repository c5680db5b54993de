#include "app/backend/api_client.h"

#include <exception>
#include <chrono>

#include <QUrl>

#include "app/foundation/version/app_version.h"
#include "app/backend/api_exception.h"
#include "app/backend/authenticated_client.h"
#include "app/backend/backend_call.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/async/state_error.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

constexpr auto kRevokeTimeout = std::chrono::seconds(6);
constexpr auto kLocationsTimeout = std::chrono::seconds(8);

// An id from outside goes into the path as one segment, never as more path or a query.
std::string pathSegment(const std::string& text) {
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The body as a JSON object; anything else counts as an empty one.
Json objectOrEmpty(const std::string& text) {
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// A session or account value: a text as it is, a number in its decimal form, else empty.
std::string idText(const Json& body, std::string_view key) {
    const Json* value = memberAt(body, key);
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number()) return value->dump();
    return {};
}

bool confirmedRevoke(const HttpResponse& response) {
    if (response.statusCode != 200) return false;
    const Json body = objectOrEmpty(response.body);
    const Json* ok = memberAt(body, "ok");
    return ok && strictBool(*ok) == true;
}

HttpRequest revokeRequest() {
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/logout";
    request.sendTimeout = kRevokeTimeout;
    request.receiveTimeout = kRevokeTimeout;
    request.validateStatus = acceptEveryStatus;
    return request;
}

QCoro::Task<bool> revokeOn(std::shared_ptr<HttpClient> client) {
    try {
        const HttpResponse response = co_await client->fetch(revokeRequest());
        co_return confirmedRevoke(response);
    } catch (const std::exception&) {
        co_return false;
    }
}

std::string redeemErrorFor(int status, const Json& body) {
    const std::string* error = stringAt(body, "error");
    if (error && (*error == "invalid" || *error == "expired" || *error == "used" || *error == "rate_limited"))
        return *error;
    return status >= 1 && status <= 499 ? "invalid" : "network";
}

}  // namespace

ApiClient::ApiClient(SessionTransport transport, std::shared_ptr<SessionBearer> bearer,
                     ConfigDownloaderFactory downloaderFactory)
    : _transport(std::move(transport)), _bearer(std::move(bearer)),
      _main(authenticatedClient(_transport, {}, _bearer)),
      _direct(authenticatedClient(_transport, {.baseUrl = _transport.endpoints.directOrigin}, _bearer)),
      _downloaderFactory(std::move(downloaderFactory)) {}

void ApiClient::setSession(std::optional<std::string> token) { _bearer->set(std::move(token)); }

QCoro::Task<RedeemedSession> ApiClient::redeemLoginCode(std::string code, std::string deviceId) {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/redeem";
    request.headers.set("Content-Type", "application/json");
    request.body = Json{{"code", code}, {"device_id", deviceId}}.dump();
    request.validateStatus = acceptEveryStatus;

    std::optional<HttpResponse> response;
    try {
        response = co_await client->fetch(std::move(request));
    } catch (const HttpException&) {
    }
    if (!response) throw RedeemException("network");

    const Json body = objectOrEmpty(response->body);
    const Json* ok = memberAt(body, "ok");
    if (response->statusCode >= 200 && response->statusCode <= 299 && ok && strictBool(*ok) == true) {
        RedeemedSession session{idText(body, "session"), idText(body, "account")};
        if (session.session.empty() || session.account.empty()) throw RedeemException("invalid");
        co_return session;
    }
    throw RedeemException(redeemErrorFor(response->statusCode, body));
}

QCoro::Task<> ApiClient::logout() {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/logout";
    request.validateStatus = acceptEveryStatus;
    try {
        co_await client->fetch(std::move(request));
    } catch (const HttpException&) {
    }
}

QCoro::Task<bool> ApiClient::revokeSessionConfirmed() { return revokeOn(_main); }

QCoro::Task<bool> ApiClient::revokeSessionToken(std::string token) {
    const std::string trimmed = trimmedText(token);
    if (trimmed.empty()) co_return false;
    // Its own holder: the process-wide session and its generation stay untouched.
    auto privateBearer = std::make_shared<SessionBearer>();
    privateBearer->set(trimmed);
    co_return co_await revokeOn(authenticatedClient(_transport, {}, privateBearer));
}

QCoro::Task<> ApiClient::verifyAccountIdentity(std::string accountId) {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/user/" + pathSegment(accountId);
    co_await callBackend(*client, std::move(request));
}

QCoro::Task<Json> ApiClient::fetchClientVersion() {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/client/version";
    const HttpResponse response = co_await callBackend(*client, std::move(request));
    const Json body = Json::parse(response.body.empty() ? std::string("{}") : response.body);
    co_return body.is_object() ? body : Json::object();
}

QCoro::Task<LocationsAnswer> ApiClient::fetchFullVpnLocations() {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/fullvpn/locations";
    request.responseType = HttpResponseType::plain;
    request.validateStatus = acceptEveryStatus;
    request.sendTimeout = kLocationsTimeout;
    request.receiveTimeout = kLocationsTimeout;
    const HttpResponse response = co_await client->fetch(std::move(request));
    co_return LocationsAnswer{objectOrEmpty(response.body), response.statusCode};
}

std::shared_ptr<ConfigDownloadApi> ApiClient::_downloader() {
    if (!_configDownloader) {
        if (!_downloaderFactory) throw StateError("no configuration downloader is installed");
        _configDownloader = _downloaderFactory(_main, _direct);
    }
    return _configDownloader;
}

QCoro::Task<SubscriptionConfig> ApiClient::fetchSubscription(std::string accountId, std::string mode) {
    const std::shared_ptr<ConfigDownloadApi> downloader = _downloader();
    const std::shared_ptr<Clock> clock = _transport.http->sharedClock();
    HttpHeaders headers;
    headers.set("X-Veltrix-Device-Class", "normal");
    headers.set("X-Veltrix-App-Version", std::string(kAppVersion));

    std::optional<RoadAnswer> answer;
    std::optional<ApiException> failure;
    try {
        answer = co_await downloader->get("/api/vpn/smart/singbox-sub/" + pathSegment(accountId), headers,
                                          {{"mode", mode}, {"device_class", "normal"}});
    } catch (const RoadFailure& road) {
        if (road.status()) {
            failure = ApiException("HTTP " + std::to_string(*road.status()), {.statusCode = road.status(), .cause = road.kind()});
        } else {
            std::optional<HttpException> http;
            try {
                if (road.cause()) std::rethrow_exception(road.cause());
            } catch (const HttpException& cause) {
                http = cause;
            } catch (...) {
            }
            if (http) {
                const std::string message = http->message().empty() ? std::string(httpFailureKindName(http->kind())) : http->message();
                failure = ApiException(message, {.cause = std::string(httpFailureKindName(http->kind()))});
            } else {
                failure = ApiException("config download " + road.kind(), {.cause = road.kind()});
            }
        }
    }
    if (failure) throw *failure;

    const int status = answer->status;
    if (status >= 200 && status <= 299) {
        if (answer->body.empty()) throw ApiException("Empty subscription body", {.statusCode = status});
        Json parsed = Json::parse(answer->body, nullptr, false);
        if (!parsed.is_object()) throw ApiException("Subscription has unexpected format");
        co_return SubscriptionConfig::fromSingBox(
            std::make_shared<const Json>(std::move(parsed)), mode, clock->utcNow(),
            {.rawBody = answer->body,
             .requestedDeviceClass = DeviceClass::normal,
             .serverAnnouncedProfileIdFromHeader = answer->headers.get("x-veltrix-profile-id")});
    }
    if (status == 401) throw sessionInvalidException();
    const Json body = objectOrEmpty(answer->body);
    const std::string* code = stringAt(body, "error");
    const bool noAccess = code && (*code == "no_subscription" || *code == "inactive_subscription");
    throw ApiException("HTTP " + std::to_string(status), {.statusCode = status, .noAccess = noAccess});
}

QCoro::Task<std::string> ApiClient::fetchWireGuardConfig(std::string, std::string) {
    const auto refusal =
        std::make_exception_ptr(ApiException("wg-config endpoint is for legacy ARM cohorts only (got normal)"));
    if (refusal) std::rethrow_exception(refusal);
    co_return std::string();
}

}  // namespace vx
