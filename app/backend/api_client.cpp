/*
 * Makes the backend calls for sign-in, logout, account check, client version, locations and
 * subscription. The main and the direct client are built on one session holder, which setSession
 * changes. The account, version and subscription calls wrap a private coroutine in guarded(), so
 * their failures come out as ApiException; redeemLoginCode throws RedeemException, the locations
 * call lets HttpException through, and the logout and revoke calls log a failed request instead of
 * throwing it. The calls copy the shared clients they use into locals or parameters before they
 * wait.
 */
#include "app/backend/api_client.h"

#include <exception>
#include <chrono>

#include <QUrl>

#include "app/backend/api_exception.h"
#include "app/backend/authenticated_client.h"
#include "app/backend/backend_call.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/state_error.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/version/app_version.h"

namespace vx {

namespace {

constexpr auto kRevokeTimeout = std::chrono::seconds(6);
constexpr auto kLocationsTimeout = std::chrono::seconds(8);

// An id from outside goes into the path as one segment, never as more path or a query.
std::string pathSegment(const std::string& text) {
    // The separators are encoded as well: "a/b?c" becomes "a%2Fb%3Fc".
    return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// The body as a JSON object; anything else, a value nested too deep included, counts as an empty one.
Json objectOrEmpty(const std::string& text, UntrustedJsonOptions options = {}) {
    std::optional<Json> parsed = decodeUntrustedJson(text, options);
    // Callers can look up keys without checking the parse first: a list, a bare number or an HTML
    // error page all read as an object with no members.
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}

// A session or account value: a text as it is, a number in its decimal form, else empty.
std::string idText(const Json& body, std::string_view key) {
    const Json* value = memberAt(body, key);
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    // An account sent as 42 becomes "42"; a boolean, list or object falls through to the empty
    // text, which redeemLoginCode refuses.
    if (value->is_number()) return value->dump();
    return {};
}

bool confirmedRevoke(const HttpResponse& response) {
    // Exactly 200 counts, not the whole 2xx range, and the body must also say ok. A 204 or a 200
    // with an empty body leaves the revoke unconfirmed.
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
    // With each status let through, a refusal arrives as an answer for confirmedRevoke to judge,
    // not as a failure of the request.
    request.validateStatus = acceptEveryStatus;
    return request;
}

void logFailure(std::string_view call, const std::exception_ptr& error) {
    logLine(log_tags::kApiClientV1, std::string(call) + " failed: " + describeException(error));
}

// Every failure of a call as an ApiException: an ApiException as it is, the HTTP client's failure
// mapped as callBackend maps it, anything else (a fault of ours or of a library) logged and turned
// into the one "unexpected" failure.
ApiException asApiException(const std::exception_ptr& error, std::string_view call) {
    try {
        // An exception_ptr cannot be inspected directly; throwing it again lets the handlers below
        // sort it by type.
        std::rethrow_exception(error);
    } catch (const ApiException& failure) {
        return failure;
    } catch (const HttpException& failure) {
        return apiExceptionFrom(failure);
    } catch (...) {
        logFailure(call, error);
        return ApiException(kUnexpectedFailureText, {.cause = "unexpected"});
    }
}

// Runs `call` and lets only ApiExceptions out.
template <typename T>
QCoro::Task<T> guarded(QCoro::Task<T> call, std::string_view name) {
    // `name` is a view that is read after the wait, so callers must pass text that outlives the
    // task, such as the string literals used here.
    Outcome<T> outcome = co_await settle(std::move(call));
    if (outcome.failed()) throw asApiException(outcome.error(), name);
    co_return outcome.take();
}

// The client is held by value, so it lives until the answer is in even when the caller keeps no
// other reference to it.
QCoro::Task<bool> revokeOn(std::shared_ptr<HttpClient> client) {
    Outcome<HttpResponse> answer = co_await settle(client->fetch(revokeRequest()));
    if (answer.failed()) {
        logFailure("revoking the session", answer.error());
        co_return false;
    }
    co_return confirmedRevoke(answer.take());
}

// The download's failure: what the road reports. A failure that is no RoadFailure passes on.
ApiException downloadFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RoadFailure& road) {
        // The most telling detail wins: an HTTP status first, then the HTTP client's own failure,
        // then just the kind of road failure. A road failure with status 502 becomes "HTTP 502",
        // even if it also has a cause.
        if (road.status()) {
            return ApiException("HTTP " + std::to_string(*road.status()),
                                {.statusCode = road.status(), .cause = road.kind()});
        }
        if (road.cause()) {
            try {
                std::rethrow_exception(road.cause());
            } catch (const HttpException& http) {
                const std::string kind(httpFailureKindName(http.kind()));
                // The failure kind stands in for an empty message, so the exception still has a
                // text.
                return ApiException(http.message().empty() ? kind : http.message(), {.cause = kind});
            } catch (...) {
                // The unknown cause goes to the log only; the function then falls through to the
                // general failure below.
                logFailure("the configuration download (" + road.kind() + ")", road.cause());
            }
        }
        return ApiException("config download " + road.kind(), {.cause = road.kind()});
    }
}

// This platform's device class never gets a WireGuard configuration.
std::string refusedWireGuard() { throw ApiException("wg-config endpoint is for legacy ARM cohorts only (got normal)"); }

std::string redeemErrorFor(int status, const Json& body) {
    const std::string* error = stringAt(body, "error");
    if (error && (*error == "invalid" || *error == "expired" || *error == "used" || *error == "rate_limited"))
        return *error;
    // A known error code has already been returned whatever the status, so this judges the rest:
    // 404 gives "invalid", 503 or 0 gives "network", and a 200 without a confirmed ok gives
    // "invalid".
    return status >= 1 && status <= 499 ? "invalid" : "network";
}

}  // namespace

// Both clients are built from the members _transport and _bearer, so those two must be declared
// before _main and _direct. The downloader factory is only stored here; _downloader() calls it at
// first use.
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
    // Never dump(): it throws on text that is no UTF-8, and this call fails with RedeemException only.
    request.body = canonicalJson(Json{{"code", code}, {"device_id", deviceId}});
    // Error statuses must come through as answers, because redeemErrorFor reads the reason from
    // their body.
    request.validateStatus = acceptEveryStatus;

    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        logFailure("redeeming the sign-in code", answer.error());
        throw RedeemException("network");
    }
    const HttpResponse response = answer.take();

    // An id longer than any integer keeps its digits.
    const Json body = objectOrEmpty(response.body, {.numbersOutsideIntegerAsText = true});
    const Json* ok = memberAt(body, "ok");
    if (response.statusCode >= 200 && response.statusCode <= 299 && ok && strictBool(*ok) == true) {
        RedeemedSession session{idText(body, "session"), idText(body, "account")};
        // A success that lacks either id is refused: an account of 17 without a session throws
        // "invalid" and does not return half a sign-in.
        if (session.session.empty() || session.account.empty()) throw RedeemException("invalid");
        co_return session;
    }
    throw RedeemException(redeemErrorFor(response.statusCode, body));
}

// Asks the backend to end the session without judging the answer: a failed request is logged and
// the status is not looked at. The local session holder is left as it is, so clearing it is up to
// the caller. Use revokeSessionConfirmed when the outcome matters.
QCoro::Task<> ApiClient::logout() {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.method = "POST";
    request.path = "/api/auth/logout";
    request.validateStatus = acceptEveryStatus;
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) logFailure("logging out", answer.error());
}

QCoro::Task<bool> ApiClient::revokeSessionConfirmed() { return revokeOn(_main); }

QCoro::Task<bool> ApiClient::revokeSessionToken(std::string token) {
    const std::string trimmed = trimmedText(token);
    // A blank token answers false without a request.
    if (trimmed.empty()) co_return false;
    // Its own holder: the process-wide session and its generation stay untouched.
    auto privateBearer = std::make_shared<SessionBearer>();
    privateBearer->set(trimmed);
    co_return co_await revokeOn(authenticatedClient(_transport, {}, privateBearer));
}

QCoro::Task<> ApiClient::verifyAccountIdentity(std::string accountId) {
    return guarded(_verifyAccountIdentity(std::move(accountId)), "verifying the account");
}

QCoro::Task<> ApiClient::_verifyAccountIdentity(std::string accountId) {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/user/" + pathSegment(accountId);
    // The body is not used: the account counts as verified when callBackend returns without
    // throwing.
    co_await callBackend(*client, std::move(request));
}

QCoro::Task<Json> ApiClient::fetchClientVersion(CancellationToken token) {
    return guarded(_fetchClientVersion(std::move(token)), "fetching the client version");
}

QCoro::Task<Json> ApiClient::_fetchClientVersion(CancellationToken token) {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/client/version";
    request.cancelToken = std::move(token);
    const HttpResponse response = co_await callBackend(*client, std::move(request));
    // An empty body or a non-object such as [] gives {}, in which UpdateChecker::statusFor finds
    // no version, so the last verdict stays. Text that does not decode is a failure instead, and
    // the poll logs it.
    if (response.body.empty()) co_return Json::object();
    std::optional<Json> body = decodeUntrustedJson(response.body);
    if (!body) {
        throw ApiException("Client version has unexpected format",
                           {.statusCode = response.statusCode, .cause = "unexpectedFormat"});
    }
    if (!body->is_object()) co_return Json::object();
    co_return std::move(*body);
}

// Returns the status together with the body and does not judge either. A 503 with an HTML page
// comes back as an empty object and 503, so the caller must check the status before it trusts an
// empty list.
QCoro::Task<LocationsAnswer> ApiClient::fetchFullVpnLocations() {
    const std::shared_ptr<HttpClient> client = _main;
    HttpRequest request;
    request.path = "/api/fullvpn/locations";
    request.responseType = HttpResponseType::plain;
    request.validateStatus = acceptEveryStatus;
    request.sendTimeout = kLocationsTimeout;
    request.receiveTimeout = kLocationsTimeout;
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        // The HTTP client's own failure is this call's contract; anything else is not.
        try {
            std::rethrow_exception(answer.error());
        } catch (const HttpException&) {
            throw;
        } catch (...) {
            throw asApiException(answer.error(), "fetching the locations");
        }
    }
    const HttpResponse response = answer.take();
    co_return LocationsAnswer{objectOrEmpty(response.body), response.statusCode};
}

// Creates the downloader at first use and keeps it for later calls. If no factory is installed or
// the factory throws, nothing is kept and the next call tries again. The StateError surfaces
// through guarded() as the "unexpected" failure.
std::shared_ptr<ConfigDownloadApi> ApiClient::_downloader() {
    if (!_configDownloader) {
        if (!_downloaderFactory) throw StateError("no configuration downloader is installed");
        _configDownloader = _downloaderFactory(_main, _direct);
    }
    return _configDownloader;
}

QCoro::Task<SubscriptionConfig> ApiClient::fetchSubscription(std::string accountId, std::string mode) {
    return guarded(_fetchSubscription(std::move(accountId), std::move(mode)), "fetching the subscription");
}

QCoro::Task<SubscriptionConfig> ApiClient::_fetchSubscription(std::string accountId, std::string mode) {
    // The downloader and the clock are taken before the wait; nothing after it reads a member of
    // this object.
    const std::shared_ptr<ConfigDownloadApi> downloader = _downloader();
    const std::shared_ptr<Clock> clock = _transport.http->sharedClock();
    HttpHeaders headers;
    headers.set("X-Veltrix-Device-Class", "normal");
    headers.set("X-Veltrix-App-Version", std::string(kAppVersion));

    Outcome<RoadAnswer> download = co_await settle(downloader->get(
        "/api/vpn/smart/singbox-sub/" + pathSegment(accountId), headers, {{"mode", mode}, {"device_class", "normal"}}));
    // A failure that is no RoadFailure leaves downloadFailure as itself and is turned into an
    // ApiException by guarded().
    if (download.failed()) throw downloadFailure(download.error());
    const RoadAnswer answer = download.take();

    const int status = answer.status;
    if (status >= 200 && status <= 299) {
        if (answer.body.empty()) throw ApiException("Empty subscription body", {.statusCode = status});
        std::optional<Json> parsed = decodeUntrustedJson(answer.body);
        if (!parsed || !parsed->is_object()) throw ApiException("Subscription has unexpected format");
        try {
            // The clock is read here, after the download, so the time passed on is that of receipt
            // and not of the request.
            co_return SubscriptionConfig::fromSingBox(
                std::make_shared<const Json>(std::move(*parsed)), mode, clock->utcNow(),
                {.rawBody = answer.body,
                 .requestedDeviceClass = DeviceClass::normal,
                 .serverAnnouncedProfileIdFromHeader = answer.headers.get("x-veltrix-profile-id")});
        } catch (const SubscriptionFormatError&) {
            throw ApiException("Subscription has unexpected format");
        }
    }
    if (status == 401) throw sessionInvalidException();
    const Json body = objectOrEmpty(answer.body);
    const std::string* code = stringAt(body, "error");
    // Only these two codes mark missing access: a 403 with "no_subscription" sets noAccess, while
    // a 403 with another code or an unreadable body is a plain "HTTP 403".
    const bool noAccess = code && (*code == "no_subscription" || *code == "inactive_subscription");
    throw ApiException("HTTP " + std::to_string(status), {.statusCode = status, .noAccess = noAccess});
}

// Sends no request and ignores both arguments. Since this is a coroutine, the refusal reaches the
// caller when the task is awaited, not at the call itself.
QCoro::Task<std::string> ApiClient::fetchWireGuardConfig(std::string, std::string) { co_return refusedWireGuard(); }

}  // namespace vx
