/*
 * Asks the backend for an account's entitlement and reads the JSON answer leniently. A fetch
 * checks the id, sends the request and hands a 2xx body to parseEntitlementBody, which builds the
 * record field by field; a field of an unexpected kind falls back to a default instead of failing
 * the whole record. The other outcomes end in defaultDeny, except that a request refused because
 * the session was not restored yet is tried once more after a bounded wait.
 */
#include "app/account/entitlement.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/backend/authenticated_client.h"
#include "app/backend/session_not_restored_exception.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"
#include "app/http/http_exception.h"

namespace vx {
namespace {

// Limit handed to the bearer for its wait before the single retry, so a fetch may last this long
// on top of its two requests.
constexpr auto kRestoreWait = std::chrono::seconds(4);

// A missing key and an explicit null both give none. A value that is not a string is kept as its
// JSON text, so 42 becomes "42" and true becomes "true".
std::optional<std::string> anyText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

// null stays null, an integer as it is, another number cut toward zero, anything else read as
// decimal text.
std::optional<std::int64_t> asInt(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_float()) {
        const double d = std::trunc(it->get<double>());
        // Casting a double outside the 64-bit range is undefined, so the bound sits just below
        // 2^63 (about 9.22e18). Within it -3.9 has been cut to -3.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    // A boolean or an object goes through its JSON text too and ends as none, because "true" or
    // "{}" is no number.
    const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars accepts a leading minus but no plus, so the plus is stepped over here: "+15"
    // gives 15.
    if (begin != end && *begin == '+') ++begin;
    const auto [at, error] = std::from_chars(begin, end, value);
    // The whole text has to be used up: "12abc" stops at "a" and gives none, as do an empty text,
    // a lone "+" and a number too large for 64 bits.
    if (begin == end || error != std::errc{} || at != end) return std::nullopt;
    return value;
}

// The position of the matching name becomes the enumerator, so "gameAccelerator" at index 2 gives
// the tier with value 2. The match is exact, case included; an unknown or missing text gives the
// fallback.
template <typename E, std::size_t N>
E fromWire(const std::array<const char*, N>& names, const std::optional<std::string>& text, E fallback) {
    if (!text) return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (*text == names[i]) return static_cast<E>(i);
    }
    return fallback;
}

// Both lists follow the order of their enums in the header, since fromWire casts an index to the
// enum and toJson indexes by the enum. A new enumerator needs its name at the same position, or
// toJson reads past the end.
constexpr std::array<const char*, 4> kTierNames{"none", "trial", "gameAccelerator", "fullVpn"};
constexpr std::array<const char*, 3> kOnLimitNames{"throttle", "block", "none"};

// None is written as an explicit null, which anyText and asInt read back as none.
Json textOrNull(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }
Json intOrNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

// The id is joined to the request path without escaping, so a "/", "?" or "%" in it would change
// which address is asked. One to 64 ASCII letters, digits, "-" and "_" pass.
bool looksSafe(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool ok =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

FairUseBlock FairUseBlock::fromJson(const Json& value) {
    FairUseBlock block;
    block.period = anyText(value, "period");
    block.periodStart = anyText(value, "period_start");
    block.periodEnd = anyText(value, "period_end");
    // Byte counters fall back to 0, while the limits below stay none, so a limit that was not sent
    // differs from a limit of 0.
    block.bytesUp = asInt(value, "bytes_up").value_or(0);
    block.bytesDown = asInt(value, "bytes_down").value_or(0);
    block.dailyLimitBytes = asInt(value, "daily_limit_bytes");
    block.remainingBytes = asInt(value, "remaining_bytes");
    block.throttleKbps = asInt(value, "throttle_kbps");
    block.onLimit = fromWire(kOnLimitNames, anyText(value, "on_limit"), FairUseOnLimit::none);
    return block;
}

Json FairUseBlock::toJson() const {
    return Json{{"period", textOrNull(period)},
                {"period_start", textOrNull(periodStart)},
                {"period_end", textOrNull(periodEnd)},
                {"bytes_up", bytesUp},
                {"bytes_down", bytesDown},
                {"daily_limit_bytes", intOrNull(dailyLimitBytes)},
                {"remaining_bytes", intOrNull(remainingBytes)},
                {"throttle_kbps", intOrNull(throttleKbps)},
                {"on_limit", kOnLimitNames[static_cast<std::size_t>(onLimit)]}};
}

// Sets just the id; the denial itself comes from the member defaults in the header (tier none, not
// active). Changing one of those changes what every failure means.
EntitlementResponse EntitlementResponse::defaultDeny(std::string chatId) {
    EntitlementResponse r;
    r.chatId = std::move(chatId);
    return r;
}

EntitlementResponse EntitlementResponse::fromJson(const Json& value) {
    EntitlementResponse r;
    r.chatId = anyText(value, "chat_id").value_or("");
    r.tier = fromWire(kTierNames, anyText(value, "tier"), EntitlementWireTier::none);
    // Only a JSON true activates the record. The text "true" or the number 1 leaves it inactive,
    // unlike the other fields, which accept several kinds.
    const auto active = value.find("active");
    r.active = active != value.end() && active->is_boolean() && active->get<bool>();
    r.issuedAt = anyText(value, "issued_at");
    r.expiresAt = anyText(value, "expires_at");
    // Anything but an object counts as no block, whereas an empty object still gives one, with
    // zero counters and no limits.
    const auto fairUse = value.find("fair_use");
    if (fairUse != value.end() && fairUse->is_object()) r.fairUse = FairUseBlock::fromJson(*fairUse);
    r.revocationReason = anyText(value, "revocation_reason");
    return r;
}

Json EntitlementResponse::toJson() const {
    return Json{{"chat_id", chatId},
                {"tier", kTierNames[static_cast<std::size_t>(tier)]},
                {"active", active},
                {"issued_at", textOrNull(issuedAt)},
                {"expires_at", textOrNull(expiresAt)},
                {"fair_use", fairUse ? fairUse->toJson() : Json(nullptr)},
                {"revocation_reason", textOrNull(revocationReason)}};
}

EntitlementResponse parseEntitlementBody(std::string_view body, std::string_view chatId) {
    // A body of blanks is treated as empty and is not decoded.
    if (trimmedText(body).empty()) return EntitlementResponse::defaultDeny(std::string(chatId));
    const std::optional<Json> parsed = decodeUntrustedJson(body);
    if (!parsed || !parsed->is_object()) return EntitlementResponse::defaultDeny(std::string(chatId));
    return EntitlementResponse::fromJson(*parsed);
}

// The client takes its bearer before the next initializer moves the parameter away. This works
// because _client is declared before _bearer in the class; swapping the declarations would hand
// the client a null bearer.
EntitlementApi::EntitlementApi(SessionTransport transport, std::shared_ptr<SessionBearer> bearer,
                               std::shared_ptr<Clock> clock)
    : _client(authenticatedClient(transport, {}, bearer)), _bearer(std::move(bearer)), _clock(std::move(clock)) {}

QCoro::Task<EntitlementResponse> EntitlementApi::fetch(std::string chatId) {
    return _fetchOnce(std::move(chatId), true);
}

// Makes one request and, while allowRetry holds, may call itself once with it off, so a fetch
// sends two requests at most. The id is taken by value because it is needed again after the
// suspensions.
QCoro::Task<EntitlementResponse> EntitlementApi::_fetchOnce(std::string chatId, bool allowRetry) {
    if (!looksSafe(chatId)) co_return EntitlementResponse::defaultDeny(chatId);
    // The coroutine's own references keep these objects alive while it is suspended.
    const std::shared_ptr<HttpClient> client = _client;
    const std::shared_ptr<SessionBearer> bearer = _bearer;
    const std::shared_ptr<Clock> clock = _clock;
    HttpRequest request;
    request.path = "/api/entitlement/" + chatId;
    // A status outside 200 to 299 is judged below as an ordinary answer: it denies at once, with
    // no retry.
    request.validateStatus = acceptEveryStatus;
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (!answer.failed()) {
        const HttpResponse response = answer.take();
        if (response.statusCode < 200 || response.statusCode > 299) co_return EntitlementResponse::defaultDeny(chatId);
        co_return parseEntitlementBody(response.body, chatId);
    }
    // C++ allows no co_await inside a catch handler, so the handlers just set this flag and the
    // wait follows after them.
    bool notRestored = false;
    try {
        std::rethrow_exception(answer.error());
    } catch (const HttpException& failure) {
        // The cause may be wrapped inside the HTTP exception, so it is rethrown in turn to learn
        // its type. A session that was not restored is the one cause that leads to a retry, and it
        // is not logged.
        if (failure.error()) {
            try {
                std::rethrow_exception(failure.error());
            } catch (const SessionNotRestoredException&) {
                notRestored = true;
            } catch (...) {
                logLine(log_tags::kEntitlementV1, "entitlement request refused: " + failure.message());
            }
        } else {
            logLine(log_tags::kEntitlementV1, "entitlement request failed: " + failure.message());
        }
    } catch (...) {
        logLine(log_tags::kEntitlementV1, "entitlement request failed: " + describeException(answer.error()));
    }
    if (!notRestored || !allowRetry) co_return EntitlementResponse::defaultDeny(chatId);
    const bool settled = co_await bearer->restored(*clock, kRestoreWait);
    if (!settled) co_return EntitlementResponse::defaultDeny(chatId);
    // Passing false ends the chain: a second refusal for the same cause is denied.
    co_return co_await _fetchOnce(chatId, false);
}

}  // namespace vx
