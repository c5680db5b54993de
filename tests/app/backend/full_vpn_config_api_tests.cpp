// The Full VPN configuration client against the stand-in backend: every answer is one status word.
#include <gtest/gtest.h>

#include <functional>

#include "app/backend/full_vpn_config_api.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/backend_world.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using sandbox::Answer;

Answer jsonAnswer(int status, std::string body, std::multimap<std::string, std::string> headers = {}) {
    return Answer{status, std::move(body), "application/json", std::move(headers)};
}

// Each test gets its own clock, backend and client, so rate limits and recorded requests do not
// pass from one test to the next. Within a test they do add up.
class FullVpnConfigApiTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    test::BackendWorld world{clock};
    // A member only for its side effect: the initialiser sets the bearer. It must stay declared
    // after world, which the lambda uses, and before api, so that the client is created with a
    // session in place.
    bool signedIn = [this] {
        world.bearer->set(std::string("demo-session"));
        return true;
    }();
    // The constant 0.0 takes the jitter out of the back-off, so the rate-limit test can rely on
    // exact times.
    std::shared_ptr<FullVpnConfigApi> api = FullVpnConfigApi::create(world.transport, world.bearer, [] { return 0.0; });

    // The profile goes out as the routing_profile query value. Virtual time is not handed to
    // syncWait here; the tests move it themselves with advance.
    FullVpnFetchResult fetch(std::string account = "42") {
        return syncWait(api->fetchConfig(std::move(account), std::string("full_tunnel_vorn_priority")));
    }
    FullVpnFetchResult fetchLocation(std::string location, std::string account = "42") {
        return syncWait(api->fetchLocationConfig(std::move(account), std::move(location), std::nullopt));
    }
};

TEST_F(FullVpnConfigApiTest, DefaultEndpointAnswersMapToStatusWords) {
    struct Case {
        int http;
        std::string body;
        std::string status;
        // True for a 200 whose JSON has a status, even an unknown one. The error codes in the
        // table drop the body, also when it is valid JSON.
        bool hasBody;
    };
    // On a 403 or 404 the backend's word passes only if the client knows it: revoked goes through,
    // something falls back to not_allowlisted, and a 404 without a word becomes gate_off.
    const std::vector<Case> cases = {
        {200, R"({"status":"issued","config":{}})", "issued", true},
        {200, R"({"status":"preparing"})", "preparing", true},
        {200, R"({"no_status":1})", "error", false},
        {200, "not json", "error", false},
        // The backend's words never act as the client's own outcomes.
        {200, R"({"status":"superseded"})", kUnknownBackendStatus, true},
        {200, R"({"status":"rate_limited"})", kUnknownBackendStatus, true},
        {401, "{}", "auth_required", false},
        {403, R"({"status":"revoked"})", "revoked", false},
        {403, R"({"status":"something"})", "not_allowlisted", false},
        {404, R"({"status":"credential_unavailable"})", "credential_unavailable", false},
        {404, "{}", "gate_off", false},
        {418, "{}", "error", false},
        {502, "{}", "error", false},
    };
    LogCapture log;
    for (const Case& c : cases) {
        // The answer is set just before its fetch, and the fetch runs to its end, so these
        // requests for one account follow each other and cannot share an answer.
        world.main.expect("GET", "/api/fullvpn/config/42", jsonAnswer(c.http, c.body));
        const FullVpnFetchResult result = fetch();
        EXPECT_EQ(result.status, c.status) << c.http << " " << c.body;
        EXPECT_EQ(result.body.has_value(), c.hasBody) << c.http << " " << c.body;
    }
    const auto requests = world.main.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().header("X-VX-Client"), "platform=windows; caps=cdn-reserve-host-v1");
    EXPECT_EQ(requests.front().queryValue("routing_profile"), "full_tunnel_vorn_priority");
}

TEST_F(FullVpnConfigApiTest, LocationEndpointAnswersMapToStatusWords) {
    struct Case {
        int http;
        std::string body;
        std::string status;
    };
    // The mapping differs from the default endpoint's: a 403 with revoked is an error here. An
    // issued answer must also name the location asked for, so de-fra in reply to fi-hel is an
    // error. at_capacity with 503 and unknown_location with 200 both end as location_unavailable.
    const std::vector<Case> cases = {
        {200, R"({"status":"issued","location_id":"fi-hel"})", "issued"},
        {200, R"({"status":"issued","location_id":"de-fra"})", "error"},
        {403, R"({"status":"not_entitled"})", "not_entitled"},
        {403, R"({"status":"revoked"})", "error"},
        {409, R"({"status":"use_default"})", "use_default"},
        {503, R"({"status":"at_capacity"})", "location_unavailable"},
        {200, R"({"status":"unknown_location"})", "location_unavailable"},
        {401, "{}", "auth_required"},
        {502, "{}", "error"},
    };
    for (const Case& c : cases) {
        world.main.expect("GET", "/api/fullvpn/location-config", jsonAnswer(c.http, c.body));
        EXPECT_EQ(fetchLocation("fi-hel").status, c.status) << c.http << " " << c.body;
    }
    EXPECT_FALSE(world.main.requests().front().hasHeader("X-VX-Client"));
    EXPECT_EQ(world.main.requests().front().queryValue("location"), "fi-hel");
}

// Both endpoints are asked at every start: an answer too deep to read fails as one that is no JSON.
TEST_F(FullVpnConfigApiTest, AnAnswerNestedTooDeepFailsAsOneThatIsNoJson) {
    struct Case {
        std::string path;
        // On their own these members make an issued answer for the request, so the error comes
        // from the nesting and not from a missing status or a wrong location.
        std::string members;
        std::function<FullVpnFetchResult()> fetch;
    };
    const std::vector<Case> cases = {
        {"/api/fullvpn/config/42", R"("status":"issued","config":{},)", [this] { return fetch(); }},
        {"/api/fullvpn/location-config", R"("status":"issued","location_id":"fi-hel","config":{},)",
         [this] { return fetchLocation("fi-hel"); }},
    };
    for (const Case& c : cases) {
        // Fetched first as the yardstick: the deep answer is then held against what the same
        // endpoint gives for text that is no JSON.
        world.main.expect("GET", c.path, jsonAnswer(200, "not json"));
        const FullVpnFetchResult noJson = c.fetch();
        world.main.expect("GET", c.path, jsonAnswer(200, test::answerNestedTooDeep(c.members)));
        const FullVpnFetchResult deep = c.fetch();
        EXPECT_EQ(deep.status, "error") << c.path;
        EXPECT_EQ(deep.status, noJson.status) << c.path;
        EXPECT_FALSE(deep.body.has_value()) << c.path;
    }
}

TEST_F(FullVpnConfigApiTest, UnsafeIdentifiersAreRefusedWithoutARequest) {
    // Empty, with a letter in it, and 21 digits long.
    for (const std::string account : {"", "12a", "123456789012345678901"}) {
        EXPECT_EQ(fetch(account).status, "bad_request") << account;
    }
    // One broken rule each: an upper-case letter, a single character, a leading dash, and 41
    // characters.
    for (const std::string& location : std::vector<std::string>{"Fi-hel", "f", "-fi", std::string(41, 'a')}) {
        EXPECT_EQ(fetchLocation(location).status, "bad_request") << location;
    }
    // The empty record shows that the check comes before the network, for accounts and locations
    // alike.
    EXPECT_TRUE(world.main.requests().empty());
}

TEST_F(FullVpnConfigApiTest, RateLimitsBackOffPerKeyAndHonourAClampedRetryAfter) {
    // A first 429 without a header blocks the account for 2 s (no jitter here).
    world.main.expect("GET", "/api/fullvpn/config/42", jsonAnswer(429, "{}"));
    EXPECT_EQ(fetch().status, "rate_limited");
    clock->advance(1900ms);
    EXPECT_EQ(fetch().status, "rate_limited");  // nothing sent
    // The location's own rate key is not blocked.
    world.main.expect("GET", "/api/fullvpn/location-config", jsonAnswer(200, R"({"status":"issued","location_id":"fi-hel"})"));
    EXPECT_EQ(fetchLocation("fi-hel").status, "issued");
    // 1900ms + 200ms = 2100ms, just past the 2 s block, so the next fetch reaches the backend
    // again.
    clock->advance(200ms);
    // A far Retry-After is clamped to ten minutes, and saturates instead of overflowing.
    world.main.expect("GET", "/api/fullvpn/config/42", jsonAnswer(429, "{}", {{"Retry-After", "99999999999999999999999"}}));
    const FullVpnFetchResult limited = fetch();
    ASSERT_TRUE(limited.retryAt);
    // retryAt is a point on the monotonic clock, so the wait is its distance from now. Virtual
    // time stands still between the answer and this check, which is why exact equality holds.
    EXPECT_EQ(*limited.retryAt - clock->monotonicNow(), FullVpnConfigApi::kLongestRetryAfter);
    // One second before the end the account is still blocked. After the last second the clock
    // equals retryAt exactly, and that is enough to send again.
    clock->advance(FullVpnConfigApi::kLongestRetryAfter - 1s);
    EXPECT_EQ(fetch().status, "rate_limited");
    clock->advance(1s);
    world.main.expect("GET", "/api/fullvpn/config/42", jsonAnswer(200, R"({"status":"issued"})"));
    EXPECT_EQ(fetch().status, "issued");
}

TEST_F(FullVpnConfigApiTest, RetryAfterReadsSecondsAndDatesWithinTheClamp) {
    const auto now = clock->monotonicNow();
    // A date is measured against this wall-clock time and the difference is added to the monotonic
    // now; with both passed in, the results are fixed.
    const auto utc = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));  // Tue, 14 Nov 2023 22:13:20 GMT
    struct Case {
        std::optional<std::string> header;
        std::optional<Clock::Duration> after;
    };
    // An unreadable header or a negative count gives no time at all, while a date already past
    // gives a wait of zero. 22:14:20 against 22:13:20 is 60 s in each of HTTP's three date forms;
    // the last row pads its day with a space, as the asctime form does. The date in 2040 is cut to
    // the clamp.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {" 120 ", 120s},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"Tue, 14 Nov 2023 22:14:20 GMT", 60s},
        {"Tue, 14 Nov 2023 22:00:00 GMT", 0s},
        {"Wed, 14 Nov 2040 22:13:20 GMT", FullVpnConfigApi::kLongestRetryAfter},
        {"Tuesday, 14-Nov-23 22:14:20 GMT", 60s},
        {"Tue Nov 14 22:14:20 2023", 60s},
        {"Tue Nov  7 22:13:20 2023", 0s},
    };
    for (const Case& c : cases) {
        const auto at = FullVpnConfigApi::retryAfter(c.header, now, utc);
        // Must stop on a mismatch: past this line a value in at means that after has one too, so
        // both can be dereferenced.
        ASSERT_EQ(at.has_value(), c.after.has_value()) << c.header.value_or("<none>");
        if (at) EXPECT_EQ(*at - now, *c.after) << *c.header;
    }
}

TEST_F(FullVpnConfigApiTest, IdenticalRequestsShareOneAnswerAndASessionChangeSupersedesIt) {
    // Holding the answer back keeps the request open while the second fetch joins it and the
    // session changes.
    world.main.expect("GET", "/api/fullvpn/config/42", Answer{.status = 200, .body = "{}", .hold = true});
    std::optional<FullVpnFetchResult> first;
    std::optional<FullVpnFetchResult> second;
    // The lambda captures nothing and takes its data as parameters, which live in the coroutine
    // frame; captures would vanish with the temporary lambda object. The out pointer aims at a
    // local that must outlive the fetch.
    spawn([](std::shared_ptr<FullVpnConfigApi> a, std::optional<FullVpnFetchResult>* out) -> QCoro::Task<> {
        *out = co_await a->fetchConfig("42", std::nullopt);
    }(api, &first), "first fetch");
    spawn([](std::shared_ptr<FullVpnConfigApi> a, std::optional<FullVpnFetchResult>* out) -> QCoro::Task<> {
        *out = co_await a->fetchConfig("42", std::nullopt);
    }(api, &second), "second fetch");
    // The request must have arrived before the session changes, or there might be nothing in
    // flight to supersede.
    ASSERT_TRUE(test::pumpUntil([&] { return world.main.requests().size() == 1; }));
    world.bearer->set(std::string("another-session"));
    // Both results come while the answer is still held, so superseding does not wait for the
    // backend.
    ASSERT_TRUE(test::pumpUntil([&] { return first && second; }));
    EXPECT_EQ(first->status, "superseded");
    EXPECT_EQ(second->status, "superseded");
    world.main.release();
    // Still one: the two equal fetches shared it, and being superseded did not send another.
    EXPECT_EQ(world.main.requests().size(), 1u);
}

}  // namespace
}  // namespace vx
