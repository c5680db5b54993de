/*
 * Fetches VPN configurations over HTTP and turns the outcome into one status word. Both public
 * fetches meet in _fetch, which checks the account, answers a blocked key at once, and joins a
 * running request or starts _run for a new one. _run sends the request, records or clears
 * back-offs, stores the result in the shared Pending and only then opens its gate for the waiting
 * callers. The maps link these steps by key, and the generation counter shows a run that
 * cancelPending was called while it waited. Objects must come from create, which adds the session
 * listener.
 */
#include "app/backend/full_vpn_config_api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <regex>

#include "app/backend/authenticated_client.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/text/text_trim.h"
#include "app/http/http_client.h"
#include "app/http/http_date.h"

namespace vx {

// Tells only whether a body is present, so no configuration content ends up in the text.
std::string FullVpnFetchResult::text() const {
    return "FullVpnFetchResult(status=" + status + ", hasBody=" + (body ? "true" : "false") + ")";
}

// One request in flight, shared by every caller that asks the same within the join window.
struct FullVpnConfigApi::Pending {
    // Opens once the result is set. Callers then read the Pending they hold, as its map entry may
    // be gone by that time.
    CompletionGate done;
    std::optional<FullVpnFetchResult> result;
    // Callers that join do not move this, so the join window counts from the first caller.
    TimePoint startedAt;
};

namespace {

constexpr const char* kClientHeader = "platform=windows; caps=cdn-reserve-host-v1";

// Valid JSON that is no object, such as [] or 5, counts as undecodable, so callers can look up
// keys without checking the type.
std::optional<Json> decodeObject(const std::string& text) {
    std::optional<Json> decoded = decodeUntrustedJson(text);
    if (!decoded || !decoded->is_object()) {
        return std::nullopt;
    }
    return decoded;
}

std::string bodyStatus(const std::optional<Json>& body) {
    if (!body) return "";
    const std::string* status = stringAt(*body, "status");
    return status ? *status : "";
}

// The client's own outcome words: a backend answer that uses one is no local outcome.
bool isClientWord(const std::string& word) {
    return word == "superseded" || word == "rate_limited" || word == "error" || word == "bad_request" ||
           word == "adapter_rejected";
}

// The name of a failure's kind for the line its caller logs.
std::string failureKind(const std::exception_ptr& error, std::optional<int>& status) {
    // Only an HTTP failure with a response status above 0 fills the status; otherwise it stays as
    // the caller passed it.
    try {
        std::rethrow_exception(error);
    } catch (const HttpException& failure) {
        if (failure.response() && failure.response()->statusCode > 0) {
            status = failure.response()->statusCode;
        }
        return std::string(httpFailureKindName(failure.kind()));
    } catch (const std::exception&) {
        return "exception";
    } catch (...) {
        return "unknown";
    }
}

// Uniform from 0 up to but not including 1. The generator is seeded once and shared without a
// lock, so calls must stay on one thread.
double defaultJitter() {
    static std::mt19937 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

std::shared_ptr<FullVpnConfigApi> FullVpnConfigApi::create(SessionTransport transport,
                                                           std::shared_ptr<SessionBearer> bearer,
                                                           std::function<double()> jitter) {
    auto api = std::make_shared<FullVpnConfigApi>(std::move(transport), std::move(bearer), std::move(jitter));
    // A weak pointer exists only once a shared_ptr owns the object, so the constructor cannot do
    // this. A strong one would let the registered listener keep the object alive.
    api->_sessionSub = api->_bearer->addListener([weak = std::weak_ptr<FullVpnConfigApi>(api)] {
        if (const auto self = weak.lock()) self->cancelPending(true);
    });
    return api;
}

// The client is built from the members because the parameters are already moved from. This relies
// on _transport and _bearer being declared before _client.
FullVpnConfigApi::FullVpnConfigApi(SessionTransport transport, std::shared_ptr<SessionBearer> bearer,
                                   std::function<double()> jitter)
    : _transport(std::move(transport)),
      _bearer(std::move(bearer)),
      _client(authenticatedClient(_transport, {.userAgentSuffix = std::string("fullvpn-canary"),
                                               .validateStatus = acceptEveryStatus},
                                  _bearer)),
      _jitter(jitter ? std::move(jitter) : std::function<double()>(defaultJitter)) {}

// The id is put into the request path as it is, so a slash or question mark, which would change
// the address, must fail here.
bool FullVpnConfigApi::isSafeAccountId(const std::string& id) {
    static const std::regex kSafe("^[0-9]{1,20}$");
    return std::regex_match(id, kSafe);
}

// Accepts 2 to 40 characters: "de" and "de-2" pass, while "d", "-de" and "DE" fail.
bool FullVpnConfigApi::isLocationId(const std::string& id) {
    static const std::regex kLocation("^[a-z0-9][a-z0-9-]{1,39}$");
    return std::regex_match(id, kLocation);
}

std::optional<FullVpnConfigApi::TimePoint> FullVpnConfigApi::retryAfter(const std::optional<std::string>& header,
                                                                        TimePoint now,
                                                                        std::chrono::system_clock::time_point utcNow) {
    if (!header) {
        return std::nullopt;
    }
    const std::string text = trimmedText(*header);
    const auto longest = std::chrono::duration_cast<std::chrono::seconds>(kLongestRetryAfter);
    // The check for empty text is needed because all_of is true for an empty range.
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Saturate: any number of digits stays within the clamp.
        std::int64_t seconds = 0;
        // "9999" goes 9, 99, 600, 600: each step is capped at 600, so the sum never passes 6009
        // and cannot overflow.
        for (const char c : text) {
            seconds = std::min<std::int64_t>(seconds * 10 + (c - '0'), longest.count());
        }
        return now + std::chrono::seconds(seconds);
    }
    const auto date = parseHttpDate(text, utcNow);
    if (!date) {
        return std::nullopt;
    }
    // A date is wall-clock time but blocks are kept in monotonic time, so only the distance is
    // carried over. A date 90 s ahead gives now + 90 s, a past one gives now, and one a day ahead
    // is cut to 600000 ms.
    const std::int64_t atMs = std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch()).count();
    const std::int64_t nowMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(utcNow.time_since_epoch()).count();
    const std::int64_t aheadMs = std::clamp<std::int64_t>(atMs - nowMs, 0, std::chrono::milliseconds(longest).count());
    return now + std::chrono::milliseconds(aheadMs);
}

QCoro::Task<FullVpnFetchResult> FullVpnConfigApi::fetchConfig(std::string accountId,
                                                              std::optional<std::string> routingProfile) {
    return _fetch(std::move(accountId), std::nullopt, std::move(routingProfile));
}

QCoro::Task<FullVpnFetchResult> FullVpnConfigApi::fetchLocationConfig(std::string accountId, std::string locationId,
                                                                      std::optional<std::string> routingProfile) {
    // Checked before _fetch, so a malformed location neither cancels another account's requests
    // nor changes _lastCode.
    if (!isLocationId(locationId)) {
        // The text is a parameter because parameters live in the coroutine frame, while captures
        // would die with the temporary lambda.
        return [](std::string) -> QCoro::Task<FullVpnFetchResult> {
            co_return FullVpnFetchResult{.status = "bad_request"};
        }(std::move(locationId));
    }
    return _fetch(std::move(accountId), std::move(locationId), std::move(routingProfile));
}

QCoro::Task<FullVpnFetchResult> FullVpnConfigApi::_fetch(std::string accountId, std::optional<std::string> locationId,
                                                         std::optional<std::string> routingProfile) {
    // Keeps the object alive while this call is suspended at the gate.
    const auto self = shared_from_this();
    if (_disposed) {
        co_return FullVpnFetchResult{.status = "superseded"};
    }
    if (!isSafeAccountId(accountId)) {
        co_return FullVpnFetchResult{.status = "bad_request"};
    }
    // Must come before _generation is passed to _run below, so that the new run starts with the
    // raised number.
    if (_lastCode && *_lastCode != accountId) {
        cancelPending(true);
    }
    _lastCode = accountId;
    // Account 42, profile p and location de give the rate key "42@de" and the request key
    // "42|p|de": a back-off covers every profile, but only requests with the same profile are
    // joined.
    const std::string rateKey = locationId ? accountId + "@" + *locationId : accountId;
    const std::string requestKey = accountId + "|" + routingProfile.value_or("") + "|" + locationId.value_or("");
    const TimePoint now = _transport.http->clock().monotonicNow();
    if (const auto blocked = _rateLimitedUntil.find(rateKey); blocked != _rateLimitedUntil.end() && now < blocked->second) {
        co_return FullVpnFetchResult{.status = "rate_limited", .retryAt = blocked->second};
    }
    std::shared_ptr<Pending> pending;
    // At exactly 30 s after its start a request is no longer joined; the other branch cancels and
    // replaces it.
    if (const auto running = _inFlight.find(requestKey);
        running != _inFlight.end() && now - running->second->startedAt < kJoinWindow) {
        pending = running->second;
    } else {
        if (const auto held = _cancelTokens.find(requestKey); held != _cancelTokens.end()) {
            // Copied out and erased before the cancel, since cancelling may resume the old run,
            // which edits the same maps. Its callers get "superseded".
            CancellationSource old = held->second;
            _cancelTokens.erase(held);
            old.cancel();
        }
        pending = std::make_shared<Pending>();
        pending->startedAt = now;
        // Stored before _run is called: a QCoro task runs at once up to its first suspension, and
        // its cleanup looks for this entry.
        _inFlight[requestKey] = pending;
        spawn(_run(pending, accountId, locationId, routingProfile, rateKey, requestKey, _generation),
              "Full VPN configuration fetch");
    }
    if (!pending->done.completed()) {
        co_await pending->done.wait();
    }
    co_return pending->result.value_or(FullVpnFetchResult{.status = "error"});
}

QCoro::Task<> FullVpnConfigApi::_run(std::shared_ptr<Pending> pending, std::string accountId,
                                     std::optional<std::string> locationId, std::optional<std::string> routingProfile,
                                     std::string rateKey, std::string requestKey, std::int64_t generation) {
    const auto self = shared_from_this();
    CancellationSource cancel;
    // Registered before the first co_await, so cancelPending can reach the run whenever it is
    // suspended.
    _cancelTokens[requestKey] = cancel;
    const CancellationToken token = cancel.token();
    FullVpnFetchResult result = locationId ? co_await _fetchLocationOnce(*locationId, routingProfile, token)
                                           : co_await _fetchConfigOnce(accountId, routingProfile, token);
    const TimePoint now = _transport.http->clock().monotonicNow();
    // Tested first, so a 429 from an earlier session leaves no back-off. The token also covers a
    // replaced request, where the generation may be unchanged.
    if (_generation != generation || token.isCancelled() || _disposed) {
        result = FullVpnFetchResult{.status = "superseded"};
    } else if (result.status != "rate_limited") {
        const auto blocked = _rateLimitedUntil.find(rateKey);
        // A block still ahead was set by another run with the same rate key, such as one for
        // another profile, and stays along with its hit count. Only an issued configuration resets
        // the count.
        if (blocked == _rateLimitedUntil.end() || blocked->second <= now) {
            if (blocked != _rateLimitedUntil.end()) _rateLimitedUntil.erase(blocked);
            if (result.isIssued()) _rateLimitHits.erase(rateKey);
        }
    } else {
        const int hits = _rateLimitHits[rateKey];
        _rateLimitHits[rateKey] = hits + 1;
        // Hits 0 to 5 give 2, 4, 8, 16, 32 and 60 s, the last cut down from 64.
        const double seconds = std::min(60.0, 2.0 * std::pow(2.0, std::min(hits, 5)));
        // Jitter adds up to a quarter: with no hits and a jitter of 0.5, 2000 * 1.125 = 2250 ms.
        // The outer limit keeps the total at 60000 ms or less.
        const double ms = std::min(60000.0, std::round(seconds * 1000.0 * (1.0 + 0.25 * _jitter())));
        // A time from the header wins and may lie up to 10 minutes ahead. The hit is counted
        // either way, so a later 429 without the header waits longer.
        const TimePoint until = result.retryAt.value_or(now + std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
        _rateLimitedUntil[rateKey] = until;
        result = FullVpnFetchResult{.status = "rate_limited", .retryAt = until};
    }
    // Must precede complete(), as woken callers read it.
    pending->result = std::move(result);
    // The key may belong to a newer run by now; comparing the Pending keeps this run from erasing
    // that run's entry and cancel source.
    if (const auto held = _inFlight.find(requestKey); held != _inFlight.end() && held->second == pending) {
        _inFlight.erase(held);
        _cancelTokens.erase(requestKey);
    }
    pending->done.complete();
}

// Without a usable header retryAt stays empty, and _run computes the back-off itself.
FullVpnFetchResult FullVpnConfigApi::_rateLimited(const HttpResponse& response) const {
    return FullVpnFetchResult{.status = "rate_limited",
                              .retryAt = retryAfter(response.headers.get("retry-after"),
                                                    _transport.http->clock().monotonicNow(),
                                                    _transport.http->clock().utcNow())};
}

QCoro::Task<FullVpnFetchResult> FullVpnConfigApi::_fetchConfigOnce(std::string accountId,
                                                                   std::optional<std::string> routingProfile,
                                                                   CancellationToken token) {
    const std::shared_ptr<HttpClient> client = _client;
    HttpRequest request;
    request.path = "/api/fullvpn/config/" + accountId;
    if (routingProfile) request.query = {{"routing_profile", *routingProfile}};
    request.headers.set("X-VX-Client", kClientHeader);
    request.cancelToken = token;
    request.validateStatus = [](int status) { return status < 500; };
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        // Checked before logging, so a cancelled request is not logged as a failure.
        if (token.isCancelled()) co_return FullVpnFetchResult{.status = "superseded"};
        std::optional<int> status;
        const std::string kind = failureKind(answer.error(), status);
        logLine(log_tags::kFullvpnPrepareV1, "config fetch failed cause=" + kind + " http=" +
                                                 (status ? std::to_string(*status) : std::string()));
        co_return FullVpnFetchResult{.status = "error"};
    }
    const HttpResponse response = answer.take();
    const std::optional<Json> body = decodeObject(response.body);
    const std::string word = bodyStatus(body);
    switch (response.statusCode) {
        case 401: co_return FullVpnFetchResult{.status = "auth_required"};
        case 429: co_return _rateLimited(response);
        case 403:
            // A 403 with no known word still counts as a denial and answers "not_allowlisted"; the
            // 404 case falls back to "gate_off" in the same way.
            co_return FullVpnFetchResult{.status = (word == "not_entitled" || word == "not_allowlisted" ||
                                                    word == "revoked" || word == "expired")
                                                       ? word
                                                       : std::string("not_allowlisted")};
        case 404:
            co_return FullVpnFetchResult{
                .status = (word == "node_unavailable" || word == "credential_unavailable") ? word : std::string("gate_off")};
        case 200:
            if (body && stringAt(*body, "status")) {
                // _run branches on "rate_limited", so that word in a 200 body would start a
                // back-off without a 429. It becomes "unknown_status" instead.
                co_return FullVpnFetchResult{.status = isClientWord(word) ? std::string(kUnknownBackendStatus) : word,
                                             .body = body};
            }
            break;
        default: break;
    }
    co_return FullVpnFetchResult{.status = "error"};
}

QCoro::Task<FullVpnFetchResult> FullVpnConfigApi::_fetchLocationOnce(std::string locationId,
                                                                     std::optional<std::string> routingProfile,
                                                                     CancellationToken token) {
    const std::shared_ptr<HttpClient> client = _client;
    HttpRequest request;
    request.path = "/api/fullvpn/location-config";
    request.query = {{"location", locationId}};
    if (routingProfile) request.query.emplace_back("routing_profile", *routingProfile);
    request.cancelToken = token;
    Outcome<HttpResponse> answer = co_await settle(client->fetch(std::move(request)));
    if (answer.failed()) {
        if (token.isCancelled()) co_return FullVpnFetchResult{.status = "superseded"};
        std::optional<int> status;
        logLine(log_tags::kServerSelectV1, "location config fetch failed cause=" + failureKind(answer.error(), status));
        co_return FullVpnFetchResult{.status = "error"};
    }
    const HttpResponse response = answer.take();
    const std::optional<Json> body = decodeObject(response.body);
    const std::string word = bodyStatus(body);
    if (response.statusCode == 401) co_return FullVpnFetchResult{.status = "auth_required"};
    if (response.statusCode == 429) co_return _rateLimited(response);
    if (response.statusCode == 403 && (word == "not_entitled" || word == "not_allowlisted")) {
        co_return FullVpnFetchResult{.status = word};
    }
    if (response.statusCode == 409 && word == "use_default") co_return FullVpnFetchResult{.status = "use_default"};
    static const char* const kUnavailable[] = {"unknown_location", "location_unavailable", "at_capacity",
                                               "paid_priority",    "node_busy",            "node_unavailable",
                                               "not_configured",   "not_enabled",          "pending_revoke"};
    // Matched by word alone: "at_capacity" gives "location_unavailable" with a 403 as well as a
    // 409.
    if (std::find(std::begin(kUnavailable), std::end(kUnavailable), word) != std::end(kUnavailable)) {
        co_return FullVpnFetchResult{.status = "location_unavailable"};
    }
    if (response.statusCode == 200 && word == "issued") {
        // The word can be "issued" only when the body holds an object, so the dereference needs no
        // check. An answer that names another location, or none, ends as "error".
        const std::string* answered = stringAt(*body, "location_id");
        if (answered && *answered == locationId) co_return FullVpnFetchResult{.status = "issued", .body = body};
        logLine(log_tags::kServerSelectV1, "a config for another location was refused");
    }
    co_return FullVpnFetchResult{.status = "error"};
}

void FullVpnConfigApi::cancelPending(bool clearRateLimits) {
    // Raised first, so a run that finishes despite its cancellation still answers "superseded".
    ++_generation;
    // Cancelling may resume runs that touch the maps, so the loop works on a local map and the
    // members are emptied first.
    std::map<std::string, CancellationSource> tokens = std::move(_cancelTokens);
    _cancelTokens.clear();
    _inFlight.clear();
    for (auto& [key, source] : tokens) {
        source.cancel();
    }
    if (clearRateLimits) {
        _rateLimitedUntil.clear();
        _rateLimitHits.clear();
    }
}

void FullVpnConfigApi::dispose() {
    // Set before cancelling, so a caller that wakes and fetches again gets "superseded" and starts
    // no new request.
    _disposed = true;
    _sessionSub.cancel();
    cancelPending(true);
}

}  // namespace vx
