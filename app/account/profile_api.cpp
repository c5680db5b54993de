/*
 * Fetches the cabinet's secondary data and the partner programme over HTTP and turns the answers
 * into records that can also say the read failed. The API methods first trim the token, then send
 * it through call(), which sorts the reply into empty, failed or body. Bodies go to the JSON
 * parsers, mostly under readOr(), which swaps a thrown shape error for the failure value. The
 * providers near the end build the APIs over the session transport and feed the partner calls with
 * the stored session token. The support sheet's lines are also put together here, without a
 * request.
 */
#include "app/account/profile_api.h"

#include "app/backend/authenticated_client.h"
#include "app/backend/backend_providers.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/version/app_version.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"

namespace vx {
namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(8);
constexpr auto kReceiveTimeout = std::chrono::seconds(12);

// The two timeouts are set after the backend options are built, so they hold whatever those
// options carry. Every status is accepted because call() has to see the status itself: a 404 and a
// 500 lead to different answers.
std::shared_ptr<HttpClient> plainClient(const SessionTransport& transport) {
    HttpOptions options = backendHttpOptions(transport, {.validateStatus = acceptEveryStatus});
    options.connectTimeout = kConnectTimeout;
    options.receiveTimeout = kReceiveTimeout;
    return std::make_shared<HttpClient>(transport.http, std::move(options));
}

// A token of blanks counts as none, so the methods below return their signed-out answer without a
// request. The trimmed text is what goes into the header: " abc " is sent as "abc".
std::optional<std::string> usableToken(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    std::string trimmed = trimmedText(*token);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// A 404 is empty, meaning there is nothing to show; failed means the read did not work; body means
// a 2xx, whose content the caller still has to judge.
enum class Reply { empty, failed, body };

// The defaults make a bare Answer{} the failed reply, which call() returns for transport errors
// and unwanted statuses. The decoded flag separates text that was no JSON from the JSON value
// null, since body is null in both cases.
struct Answer {
    Reply kind = Reply::failed;
    Json body;  // null when the text is no JSON
    bool decoded = true;
};

// One call with the token: 404 is the empty answer; another status outside 2xx, a transport
// failure or an unreadable body a failure. The token never follows a redirect.
QCoro::Task<Answer> call(std::shared_ptr<HttpClient> client, std::string method, std::string path, std::string token,
                         std::optional<std::string> body = std::nullopt) {
    HttpRequest request;
    request.method = std::move(method);
    // Copied, not moved: the log line after the await still needs the path.
    request.path = path;
    request.headers.set("Authorization", "Bearer " + token);
    if (body) {
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(body);
    }
    // A 3xx therefore arrives as an ordinary response and is turned into a failure by the 2xx
    // check.
    request.followRedirects = false;
    Outcome<HttpResponse> outcome = co_await settle(client->fetch(std::move(request)));
    if (outcome.failed()) {
        logLine(log_tags::kProfileApiV1, path + " failed: " + describeException(outcome.error()));
        co_return Answer{};
    }
    const HttpResponse response = outcome.take();
    // Must come before the range check, which would turn the empty answer into a failure.
    if (response.statusCode == 404) co_return Answer{Reply::empty, {}};
    if (response.statusCode < 200 || response.statusCode > 299) co_return Answer{};
    std::optional<Json> parsed = decodeUntrustedJson(response.body);
    // Still a body, with decoded off: setNotificationPrefs() needs no more than the 2xx, and the
    // reading methods look at the content themselves.
    if (!parsed) co_return Answer{Reply::body, Json(nullptr), false};
    co_return Answer{Reply::body, std::move(*parsed)};
}

Json objectOrEmpty(const Json& value) { return value.is_object() ? value : Json::object(); }

// Runs a parser that may throw on a value of the wrong kind and returns the given failure value
// instead, so a bad shape does not reach the caller as an exception. The log line joins what with
// the parser's own text, for example "devices unreadable: devices is no list".
template <typename T, typename Read>
T readOr(const Json& body, T failure, Read read, const char* what) {
    try {
        return read(body);
    } catch (const std::exception& e) {
        logLine(log_tags::kProfileApiV1, std::string(what) + " unreadable: " + e.what());
        return failure;
    }
}

}  // namespace

ProfileSecondaryApi::ProfileSecondaryApi(SessionTransport transport) : _client(plainClient(transport)) {}

// nullopt covers every way of having no settings: no token, a 404, a failed call or a body that is
// no object. The caller cannot tell these apart.
QCoro::Task<std::optional<NotificationPrefs>> ProfileSecondaryApi::getNotificationPrefs(
    std::optional<std::string> token) {
    const auto usable = usableToken(token);
    if (!usable) co_return std::nullopt;
    const Answer answer = co_await call(_client, "GET", "/api/profile/notifications", *usable);
    if (answer.kind != Reply::body) co_return std::nullopt;
    // Reading an unreadable answer as {} would show marketing as switched off.
    if (!answer.body.is_object()) {
        logLine(log_tags::kProfileApiV1, "notifications: the answer is not a JSON object");
        co_return std::nullopt;
    }
    co_return NotificationPrefs::fromJson(answer.body);
}

// True means the server answered with a 2xx; the body is not looked at. Both settings are sent
// each time, so the caller must also fill in the one it is not changing.
QCoro::Task<bool> ProfileSecondaryApi::setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs) {
    const auto usable = usableToken(token);
    if (!usable) co_return false;
    const Json body{{"marketing_news", prefs.marketingNews},
                    {"subscription_expiry_reminders", prefs.subscriptionExpiryReminders}};
    const Answer answer = co_await call(_client, "POST", "/api/profile/notifications", *usable, canonicalJson(body));
    co_return answer.kind == Reply::body;
}

// The ok flag is what separates "no devices" from "could not read them": a missing token or a 404
// leaves it on, while a failed call or a "devices" value that is no list turns it off. The list is
// empty in all these cases.
QCoro::Task<DevicesResult> ProfileSecondaryApi::devices(std::optional<std::string> token) {
    const auto usable = usableToken(token);
    if (!usable) co_return DevicesResult{};
    const Answer answer = co_await call(_client, "GET", "/api/profile/devices", *usable);
    if (answer.kind == Reply::empty) co_return DevicesResult{};
    if (answer.kind == Reply::failed) co_return DevicesResult{{}, false};
    co_return readOr(objectOrEmpty(answer.body), DevicesResult{{}, false}, devicesFromJson, "devices");
}

QCoro::Task<SubscriptionHistoryResult> ProfileSecondaryApi::history(std::optional<std::string> token) {
    const auto usable = usableToken(token);
    if (!usable) co_return SubscriptionHistoryResult{};
    const Answer answer = co_await call(_client, "GET", "/api/profile/history", *usable);
    if (answer.kind == Reply::empty) co_return SubscriptionHistoryResult{};
    if (answer.kind == Reply::failed) co_return SubscriptionHistoryResult{{}, false};
    co_return readOr(objectOrEmpty(answer.body), SubscriptionHistoryResult{{}, false}, historyFromJson, "history");
}

ReferralApi::ReferralApi(SessionTransport transport) : _client(plainClient(transport)) {}

// A signed-out user and a 404 get the built-in terms with ok on; a failed read gets the same terms
// with ok off.
QCoro::Task<ReferralStatus> ReferralApi::status(std::optional<std::string> token) {
    const auto usable = usableToken(token);
    if (!usable) co_return ReferralStatus::builtIn(true);
    const Answer answer = co_await call(_client, "GET", "/api/referral/status", *usable);
    if (answer.kind == Reply::empty) co_return ReferralStatus::builtIn(true);
    if (answer.kind == Reply::failed) co_return ReferralStatus::builtIn(false);
    // A body that is no JSON at all is a failed read, unlike JSON that names no programme.
    if (!answer.decoded) {
        logLine(log_tags::kProfileApiV1, "referral status: the answer is not JSON");
        co_return ReferralStatus::builtIn(false);
    }
    // JSON of another kind, such as null or a list, counts as a good answer that names no
    // programme.
    if (!answer.body.is_object()) co_return ReferralStatus::builtIn(true);
    co_return readOr(answer.body, ReferralStatus::builtIn(false), ReferralStatus::fromJson, "referral status");
}

QCoro::Task<ReferralHistory> ReferralApi::history(std::optional<std::string> token) {
    const auto usable = usableToken(token);
    if (!usable) co_return ReferralHistory{};
    const Answer answer = co_await call(_client, "GET", "/api/referral/history", *usable);
    if (answer.kind == Reply::empty) co_return ReferralHistory{};
    if (answer.kind == Reply::failed) co_return ReferralHistory{{}, false, false};
    // The body is passed on unchecked because referralHistoryFromJson() throws when it is no
    // object. That covers text that was no JSON as well, since its body is null, and readOr()
    // turns the throw into the failure answer.
    co_return readOr(answer.body, ReferralHistory{{}, false, false}, referralHistoryFromJson, "referral history");
}

std::vector<std::string> buildSupportContextLines(const std::string& modeLabel, const SubscriptionStatus* status,
                                                  const ZoneOffset& zone) {
    const SubscriptionTier tier = status ? status->tier : SubscriptionTier::none;
    std::vector<std::string> lines;
    const char* name = tier == SubscriptionTier::full    ? "Full VPN"
                       : tier == SubscriptionTier::smart ? "Smart Routing"
                                                         : "нет активной подписки";
    lines.push_back(std::string("Подписка: ") + name);
    lines.push_back(std::string("Активна: ") + (tier == SubscriptionTier::none ? "нет" : "да"));
    // A null status gives tier none above, so status is dereferenced only when it points to
    // something.
    if (tier != SubscriptionTier::none && status->expiresAt) {
        const auto at = status->expiresAt;
        if (std::optional<std::string> until = tariffExpiryExactLabel(at, zone(*at))) {
            // These words are cut off the front of the label by their length in bytes, 36 in
            // UTF-8, without being compared. The label has to begin with them and bring its own
            // space before the date; a change to its wording must be repeated here.
            const std::string from = "Подписка активна до";
            lines.push_back("Действует до" + until->substr(from.size()));
        }
    }
    lines.push_back("Приложение: VXVPN v" + std::string(kAppVersion));
    lines.push_back("Платформа: Windows");
    if (!modeLabel.empty()) lines.push_back("Режим подключения: " + modeLabel);
    return lines;
}

const Provider<std::shared_ptr<ProfileSecondaryApi>> profileSecondaryApiProvider{
    [](const ProviderRef& ref) { return std::make_shared<ProfileSecondaryApi>(ref.read(sessionTransportProvider)); }};

const Provider<std::shared_ptr<ReferralApi>> referralApiProvider{
    [](const ProviderRef& ref) { return std::make_shared<ReferralApi>(ref.read(sessionTransportProvider)); }};

namespace {

// With no storage value at hand there is no token, and the partner calls then answer as for a
// signed-out user.
std::optional<std::string> storedToken(const ProviderRef& ref) {
    const AsyncValue<std::shared_ptr<UserStorage>> storage = ref.watch(userStorageProvider);
    const std::shared_ptr<UserStorage>* store = storage.valueOrNull();
    return store ? (*store)->account().sessionToken() : std::nullopt;
}

// ref is taken by value so that the coroutine's frame owns it. The local api pointer likewise
// keeps the object alive while its status() coroutine, which holds only a bare this, is running.
QCoro::Task<ReferralStatus> referralStatus(ProviderRef ref) {
    const std::optional<std::string> token = storedToken(ref);
    const std::shared_ptr<ReferralApi> api = ref.read(referralApiProvider);
    co_return co_await api->status(token);
}

QCoro::Task<ReferralHistory> referralHistory(ProviderRef ref) {
    const std::optional<std::string> token = storedToken(ref);
    const std::shared_ptr<ReferralApi> api = ref.read(referralApiProvider);
    co_return co_await api->history(token);
}

}  // namespace

const AsyncProvider<ReferralStatus> referralStatusProvider{
    [](ProviderRef ref) { return referralStatus(std::move(ref)); }, ProviderLifetime::autoDispose};
const AsyncProvider<ReferralHistory> referralHistoryProvider{
    [](ProviderRef ref) { return referralHistory(std::move(ref)); }, ProviderLifetime::autoDispose};

}  // namespace vx
