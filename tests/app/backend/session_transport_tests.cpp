// The session holder, the session interceptor and the clients built over them.
#include <gtest/gtest.h>

#include "app/backend/api_client.h"
#include "app/backend/authenticated_client.h"
#include "app/backend/backend_call.h"
#include "app/backend/session_interceptor.h"
#include "app/backend/session_not_restored_exception.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/backend_world.h"

namespace vx {
namespace {

// The main address leaves its port to the HTTPS default, 443, while the direct one names 8443. The
// rows below change one part at a time (scheme, host or port) against these two values.
const ApiEndpoints kEndpoints{QUrl("https://api.veltrix.test"), QUrl("https://127.0.0.1:8443")};

// The request is taken by value, so it lives in the coroutine's own frame while the interceptor
// edits it in place, even across a wait. The interceptor is only referenced and must outlive the
// task. A refusal leaves as an exception from onRequest, and then no request is returned.
QCoro::Task<HttpRequest> intercepted(SessionInterceptor& interceptor, HttpRequest request) {
    co_await interceptor.onRequest(request);
    co_return request;
}

// Without an authorization the header is left absent instead of being set to an empty value, so a
// test can tell "not sent" from "sent empty".
HttpRequest requestTo(const std::string& url, std::optional<std::string> authorization = std::nullopt) {
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(url));
    if (authorization) request.headers.set("Authorization", *authorization);
    return request;
}

TEST(SessionBearer, SetTrimsAndAdvancesTheGenerationOnlyOnChange) {
    SessionBearer bearer;
    int told = 0;
    // told is declared before the handle and so outlives it, which matters because the listener
    // writes to it by reference.
    const Subscription listening = bearer.addListener([&] { ++told; });

    // The spaces and the newline are cut before storing. A first token is a change, so the
    // generation goes from 0 to 1, and setting a token also counts as the restore having settled.
    bearer.set("  tok-1 \n");
    EXPECT_EQ(bearer.token(), "tok-1");
    EXPECT_EQ(bearer.generation(), 1);
    EXPECT_TRUE(bearer.restoreSettled());

    bearer.set("tok-1");
    EXPECT_EQ(bearer.generation(), 1);
    // Blank text trims down to no token. That differs from the stored tok-1, so it is a change and
    // the generation becomes 2.
    bearer.set("   ");
    EXPECT_EQ(bearer.token(), std::nullopt);
    EXPECT_EQ(bearer.generation(), 2);
    // The generation moves here although the token stays absent. The listener was told at each of
    // the three steps, which is why told ends equal to the generation.
    bearer.invalidateRequests();
    EXPECT_EQ(bearer.generation(), 3);
    EXPECT_EQ(told, 3);
}

// Both orders are covered: a token arriving after the reason clears it, and a reason arriving
// while a token is held is not kept.
TEST(SessionBearer, TheUnreadableReasonIsKeptOnlyWithoutAToken) {
    SessionBearer bearer;
    bearer.markRestoreSettled("storage");
    EXPECT_EQ(bearer.unreadableReason(), "storage");
    bearer.set("tok");
    EXPECT_EQ(bearer.unreadableReason(), std::nullopt);
    bearer.markRestoreSettled("storage");
    EXPECT_EQ(bearer.unreadableReason(), std::nullopt);
}

// Which request leaves with the bearer. Only HTTPS to exactly the main address or the direct origin.
TEST(SessionInterceptor, CarriesTheBearerOnlyToTheApisOwnOrigins) {
    // An empty token means signed out. An empty expected value means that no Authorization header
    // may leave at all, whatever the caller had put there.
    struct Case {
        const char* what;
        std::optional<std::string> token;
        std::string url;
        std::optional<std::string> callerAuthorization;
        std::optional<std::string> expected;
    };
    // Host case and an explicit :443 do not make another origin, but any other port does: the
    // direct address matches on 8443 and fails on 443. A header supplied by the caller is removed
    // too, both on an own origin without a token ("Bearer stale") and on a foreign host ("Bearer
    // mine").
    const std::vector<Case> cases = {
        {"own origin with token", "tok", "https://api.veltrix.test/api/client/version", {}, "Bearer tok"},
        {"own origin, host in capitals", "tok", "https://API.Veltrix.TEST/api/user/1", {}, "Bearer tok"},
        {"own origin, explicit port 443", "tok", "https://api.veltrix.test:443/api/user/1", {}, "Bearer tok"},
        {"own origin without token", {}, "https://api.veltrix.test/api/client/version", "Bearer stale", {}},
        {"direct origin", "tok", "https://127.0.0.1:8443/api/fullvpn/locations", {}, "Bearer tok"},
        {"direct origin on another port", "tok", "https://127.0.0.1:443/api/fullvpn/locations", {}, {}},
        {"main host on another port", "tok", "https://api.veltrix.test:8443/api/user/1", {}, {}},
        {"plain http to the API host", "tok", "http://api.veltrix.test/api/user/1", {}, {}},
        {"plain http to the direct origin", "tok", "http://127.0.0.1:8443/api/user/1", {}, {}},
        {"foreign host with the caller's header", "tok", "https://example.test/x", "Bearer mine", {}},
        {"look-alike host", "tok", "https://api.veltrix.test.example/api/user/1", {}, {}},
    };
    for (const Case& c : cases) {
        auto bearer = std::make_shared<SessionBearer>();
        bearer->set(c.token);
        SessionInterceptor interceptor(bearer, kEndpoints, std::make_shared<VirtualClock>());
        // This syncWait is not given the clock, so no row may reach the timed wait for a restore.
        // The one row without a token therefore uses /api/client/version, a path that needs no
        // session.
        const HttpRequest out = syncWait(intercepted(interceptor, requestTo(c.url, c.callerAuthorization)));
        EXPECT_EQ(out.headers.get("Authorization"), c.expected) << c.what;
    }
}

// The bearer starts with no token and an unsettled restore. Interceptor and tests share one clock
// and one bearer, so a timer set by a test fires during the interceptor's wait. The interceptor is
// built from the two members above it and must stay declared after them.
class RestoreGate : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    SessionInterceptor interceptor{bearer, kEndpoints, clock};
    const std::string entitlement = "https://api.veltrix.test/api/entitlement/42";

    // Measures time on the virtual clock, so the tests can compare waits for equality instead of
    // allowing a tolerance.
    Clock::Duration elapsedFor(const std::function<void()>& check) {
        const auto started = clock->monotonicNow();
        check();
        return clock->monotonicNow() - started;
    }
    // Hands back the exception for inspection. A request that gets through throws logic_error, so
    // a missing refusal fails the test and cannot pass for a result. Other exception types are not
    // caught here.
    HttpException refusal(const std::string& url) {
        try {
            syncWait(*clock, intercepted(interceptor, requestTo(url)));
        } catch (const HttpException& error) {
            return error;
        }
        throw std::logic_error("the request was let through");
    }
};

// Nothing settles the bearer, so the wait runs its full three seconds. Kind and message describe
// the HTTP failure, while the nested exception tells a restore that is merely late from a store
// that cannot be read.
TEST_F(RestoreGate, ASessionPathWaitsThreeSecondsThenFailsAsNotRestored) {
    std::optional<HttpException> failure;
    EXPECT_EQ(elapsedFor([&] { failure = refusal(entitlement); }), std::chrono::seconds(3));
    EXPECT_EQ(failure->kind(), HttpFailureKind::unknown);
    EXPECT_EQ(failure->message(), "session not restored yet");
    try {
        std::rethrow_exception(failure->error());
    } catch (const SessionNotRestoredException& cause) {
        EXPECT_FALSE(cause.storageUnavailable());
    }
}

// The restore has settled with a reason and no token, so waiting could bring nothing: the refusal
// comes with zero time passed, and its cause reports the storage.
TEST_F(RestoreGate, AnUnreadableStoreFailsSessionPathsAtOnce) {
    bearer->markRestoreSettled("storage");
    std::optional<HttpException> failure;
    EXPECT_EQ(elapsedFor([&] { failure = refusal(entitlement); }), Clock::Duration::zero());
    EXPECT_EQ(failure->message(), "account storage unreadable");
    try {
        std::rethrow_exception(failure->error());
    } catch (const SessionNotRestoredException& cause) {
        EXPECT_TRUE(cause.storageUnavailable());
    }
}

TEST_F(RestoreGate, TheRestoredTokenReleasesTheWaitAtOnceAndIsCarried) {
    // One second lies inside the three-second limit. The request must leave at that moment, not at
    // the limit, and must carry the token that was set while it was waiting.
    const TimerHandle restore = clock->singleShot(std::chrono::seconds(1), [this] { bearer->set("restored"); });
    std::optional<HttpRequest> out;
    EXPECT_EQ(elapsedFor([&] { out = syncWait(*clock, intercepted(interceptor, requestTo(entitlement))); }),
              std::chrono::seconds(1));
    EXPECT_EQ(out->headers.get("Authorization"), "Bearer restored");
}

// Settling without a reason means there is simply no session. The request then goes out bare
// instead of being refused, unlike the case with an unreadable store.
TEST_F(RestoreGate, SettlingWithoutATokenLetsTheRequestGoWithoutBearer) {
    const TimerHandle restore = clock->singleShot(std::chrono::milliseconds(500), [this] { bearer->markRestoreSettled(); });
    std::optional<HttpRequest> out;
    EXPECT_EQ(elapsedFor([&] { out = syncWait(*clock, intercepted(interceptor, requestTo(entitlement))); }),
              std::chrono::milliseconds(500));
    EXPECT_FALSE(out->headers.contains("Authorization"));
}

// The bearer is still unsettled here, so any path that needed a session would show three seconds.
// The last address has a session path on a foreign host, which shows that the origin counts as
// well as the path.
TEST_F(RestoreGate, PathsWithoutSessionNeverWait) {
    for (const char* url : {"https://api.veltrix.test/api/client/version", "https://api.veltrix.test/api/auth/redeem",
                            "https://example.test/api/entitlement/42"}) {
        EXPECT_EQ(elapsedFor([&] { syncWait(*clock, intercepted(interceptor, requestTo(url))); }), Clock::Duration::zero())
            << url;
    }
}

// A query string does not spoil the match, as ?x=1 shows. Under /api/client/ the features path
// needs a session and the version path does not, so that directory as a whole is not the rule.
TEST(SessionPaths, RequireTheirPrefixOnAnOwnOrigin) {
    EXPECT_TRUE(requiresSession(kEndpoints, QUrl("https://api.veltrix.test/api/fullvpn/config/42")));
    EXPECT_TRUE(requiresSession(kEndpoints, QUrl("https://127.0.0.1:8443/api/fullvpn/location-config?x=1")));
    EXPECT_TRUE(requiresSession(kEndpoints, QUrl("https://api.veltrix.test/api/client/features")));
    EXPECT_FALSE(requiresSession(kEndpoints, QUrl("https://api.veltrix.test/api/client/version")));
    EXPECT_FALSE(requiresSession(kEndpoints, QUrl("https://example.test/api/fullvpn/config/42")));
}

TEST(AuthenticatedClient, SharesUserAgentTimeoutsAndOneSessionInterceptor) {
    auto clock = std::make_shared<VirtualClock>();
    SessionTransport transport{std::make_shared<HttpEnvironment>(clock), kEndpoints};
    auto bearer = std::make_shared<SessionBearer>();
    const auto client = authenticatedClient(transport, {.userAgentSuffix = "fullvpn-canary"}, bearer);
    EXPECT_EQ(client->options().baseUrl, kEndpoints.mainAddress);
    EXPECT_EQ(client->options().headers.get("User-Agent"), "Veltrix/0.4.14-preview41 (client; windows; fullvpn-canary)");
    EXPECT_EQ(client->options().connectTimeout, std::chrono::seconds(8));
    EXPECT_EQ(client->options().receiveTimeout, std::chrono::seconds(12));
    EXPECT_EQ(backendUserAgent(), "Veltrix/0.4.14-preview41 (client; windows)");
    // authenticatedClient has already attached the interceptor. Attaching again must leave the
    // count at one, so a caller may repeat the call without stacking a second interceptor.
    attachSession(*client, bearer, kEndpoints);
    EXPECT_EQ(client->interceptors().size(), 1u);
}

// Over the wire: the bearer reaches the API and never follows a redirect to another origin, nor
// to the direct one: a backend client follows no redirect, the 302 is its answer.
TEST(SessionOverTheWire, ARedirectToAForeignHostLeavesTheBearerBehind) {
    test::BackendWorld world(std::make_shared<RealClock>());
    world.bearer->set("secret-token");
    // Accepting every status lets the 302 come back as an ordinary response whose code can be
    // checked.
    const auto client = authenticatedClient(world.transport, {.validateStatus = acceptEveryStatus}, world.bearer);
    world.main.expect("GET", "/api/fullvpn/locations",
                      {302, "", "text/plain", {{"Location", world.foreign.origin() + "/landing"}}});
    // The direct origin is one the bearer may be sent to, so this second redirect tests that it is
    // not followed, not merely that the header is withheld.
    world.main.expect("GET", "/api/client/version",
                      {302, "", "text/plain", {{"Location", world.direct.origin() + "/api/client/version"}}});

    EXPECT_EQ(syncWait(client->get("/api/fullvpn/locations")).statusCode, 302);
    EXPECT_EQ(syncWait(client->get("/api/client/version")).statusCode, 302);

    EXPECT_EQ(world.main.requests().at(0).header("Authorization"), "Bearer secret-token");
    // Empty request lists are a stronger result than a missing header: neither target was
    // contacted at all.
    EXPECT_TRUE(world.foreign.requests().empty());
    EXPECT_TRUE(world.direct.requests().empty());
}

}  // namespace
}  // namespace vx
