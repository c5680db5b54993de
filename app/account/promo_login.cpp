/*
 * Turns the code entered at sign-in into an account, asking the backend to redeem it when it is
 * more than digits. resolve() trims the text, sends the request and hands the reply to
 * resultFromBody(), which takes the account, message and session from it. Where the request fails
 * or the reply names no usable account, codeAsAccount() returns the entered code as the account,
 * so a failed redeem still gives a result.
 */
#include "app/account/promo_login.h"

#include "app/backend/authenticated_client.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"
#include "app/http/http_client.h"
#include "veltrix/build_settings.h"

namespace vx {
namespace {

constexpr auto kPromoConnectTimeout = std::chrono::seconds(8);
constexpr auto kPromoReceiveTimeout = std::chrono::seconds(12);

// An empty text passes as well; resolve() sends that case down the same path.
bool digitsOnly(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A value that is not text comes back in its JSON form, so an account sent as the number 12345 is
// read as "12345". An empty string is returned as it is, which is why the account and session are
// tested for it later.
std::optional<std::string> textAt(const Json& body, const char* key) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

PromoLoginResult codeAsAccount(std::string_view code) { return PromoLoginResult{std::string(code), {}, {}}; }

}  // namespace

PromoLogin::PromoLogin(SessionTransport transport, std::string appToken)
    : _transport(std::move(transport)), _appToken(std::move(appToken)) {}

std::string PromoLogin::defaultAppToken() { return VX_PROMO_APP_TOKEN; }

// Cuts out each <...> run and trims the rest: "<b>Hi</b> there" gives "Hi there". This is a plain
// scan, so a tag ends at the first '>' and entities stay as written.
std::optional<std::string> PromoLogin::plain(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string out;
    std::size_t i = 0;
    while (i < text->size()) {
        if ((*text)[i] == '<') {
            const std::size_t close = text->find('>', i + 1);
            // "<>" and a '<' that is never closed are kept as text: in "a < b" no '>' follows, so
            // the sign is copied like any other character.
            if (close != std::string::npos && close > i + 1) {
                i = close + 1;
                continue;
            }
        }
        out.push_back((*text)[i]);
        ++i;
    }
    std::string trimmed = trimmedText(out);
    // A message of markup alone is no message.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

PromoLoginResult PromoLogin::resultFromBody(std::string_view code, const std::optional<std::string>& body) {
    try {
        // A missing body is read as {}, which has no account and so ends as the entered code,
        // without the log line for unreadable text.
        const std::optional<Json> decoded = body ? decodeUntrustedJson(*body) : Json::object();
        if (!decoded) {
            logLine(log_tags::kPromoLoginV1, "unreadable promo answer: no JSON, or nested too deep");
            return codeAsAccount(code);
        }
        const Json& parsed = *decoded;
        if (!parsed.is_object()) return codeAsAccount(code);
        const std::string status = textAt(parsed, "status").value_or("");
        const std::string account = textAt(parsed, "account").value_or("");
        // An account counts only together with one of these three statuses: {"status": "expired",
        // "account": "7"} still gives the entered code.
        if (account.empty() || (status != "redeemed" && status != "already_used" && status != "stronger_access")) {
            return codeAsAccount(code);
        }
        std::optional<std::string> session = textAt(parsed, "session");
        // An empty session becomes nullopt, so the caller has one case to test for.
        if (session && session->empty()) session.reset();
        return PromoLoginResult{account, plain(textAt(parsed, "message")), std::move(session)};
    } catch (const std::exception& e) {
        logLine(log_tags::kPromoLoginV1, std::string("unreadable promo answer: ") + e.what());
        return codeAsAccount(code);
    }
}

QCoro::Task<PromoLoginResult> PromoLogin::resolve(std::string code, std::string deviceId) const {
    const std::string trimmed = trimmedText(code);
    // Digits alone are used as the account without a request: " 123456 " gives "123456". Blank
    // input takes the same path and gives an empty account.
    if (trimmed.empty() || digitsOnly(trimmed)) co_return codeAsAccount(trimmed);

    BackendClientOptions options;
    options.userAgentSuffix = "promo";
    options.validateStatus = acceptEveryStatus;
    HttpOptions http = backendHttpOptions(_transport, options);
    http.connectTimeout = kPromoConnectTimeout;
    http.receiveTimeout = kPromoReceiveTimeout;
    http.headers.set("X-App-Token", _appToken);
    const auto client = std::make_shared<HttpClient>(_transport.http, std::move(http));

    HttpRequest request;
    request.method = "POST";
    request.path = "/api/promo/device-redeem";
    request.headers.set("Content-Type", "application/json");
    request.body = canonicalJson(Json{{"code", trimmed}, {"device_id", deviceId}});
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        logLine(log_tags::kPromoLoginV1, "promo redeem failed: " + describeException(answer.error()));
        co_return codeAsAccount(trimmed);
    }
    // The HTTP status is not looked at: acceptEveryStatus lets error replies through, and the body
    // alone decides the result.
    co_return resultFromBody(trimmed, answer.take().body);
}

}  // namespace vx
