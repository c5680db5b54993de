// The main backend client against the stand-in backend.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "app/backend/api_client.h"
#include "app/backend/api_exception.h"
#include "app/backend/authenticated_client.h"
#include "app/backend/backend_call.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/time/virtual_clock.h"
#include "sandbox/demo_backend.h"
#include "tests/support/backend_world.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

using sandbox::Answer;

// Runs the task to its end and hands back the ApiException it threw, by value, so that several
// properties can be checked. An exception of another type passes through and fails the calling
// test.
template <typename T>
ApiException apiFailure(QCoro::Task<T>&& task) {
    try {
        syncWait(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    // Reached when the task succeeded; throwing here makes an unexpected success fail the test
    // instead of returning an invented exception.
    throw std::logic_error("no ApiException");
}

class ApiClientTest : public ::testing::Test {
protected:
    // Declared before the client, since members are built in this order and the client's
    // initialiser reads the transport and the bearer from here.
    test::BackendWorld world{std::make_shared<RealClock>()};
    ApiClient api{world.transport, world.bearer};
};

// A 401 is the one status here that marks the session invalid, and it has a text of its own and no
// cause; the others keep the HTTP client's message and the cause "badResponse".
TEST_F(ApiClientTest, StatusesBecomeApiExceptions) {
    struct Case {
        int status;
        std::string message;
        bool sessionInvalid;
        std::optional<std::string> cause;
    };
    const std::vector<Case> cases = {
        {401, kSignInAgainText, true, std::nullopt},
        {404, "the server answered HTTP 404", false, "badResponse"},
        {500, "the server answered HTTP 500", false, "badResponse"},
        {503, "the server answered HTTP 503", false, "badResponse"},
    };
    for (const Case& c : cases) {
        // Answers are queued per method and path, and one is queued before each call; where
        // several are queued at once, the calls get them in that order.
        world.main.expect("GET", "/api/user/42", {c.status, R"({"error":"x"})", "application/json", {}});
        const ApiException failure = apiFailure(api.verifyAccountIdentity("42"));
        EXPECT_EQ(failure.message(), c.message) << c.status;
        EXPECT_EQ(failure.statusCode(), c.status);
        EXPECT_EQ(failure.sessionInvalid(), c.sessionInvalid) << c.status;
        EXPECT_EQ(failure.cause(), c.cause) << c.status;
        EXPECT_FALSE(failure.sessionNotRestored());
    }
    // The same client must work again after the failures above, so an earlier 401 leaves nothing
    // behind that blocks later calls.
    world.main.expect("GET", "/api/user/42", {200, "{}", "application/json", {}});
    EXPECT_NO_THROW(syncWait(api.verifyAccountIdentity("42")));
}

TEST_F(ApiClientTest, AStatusTheCheckAcceptsIsStillMappedByCallBackend) {
    // With this check the HTTP client returns 401 and 418 as ordinary answers instead of throwing,
    // which leaves the mapping to callBackend. That is why the text below is the short "HTTP 418"
    // and not "the server answered HTTP 418".
    HttpClient lenient(world.transport.http, backendHttpOptions(world.transport, {.validateStatus = acceptEveryStatus}));
    world.main.expect("GET", "/api/client/version", {401, "", "text/plain", {}});
    world.main.expect("GET", "/api/client/version", {418, "", "text/plain", {}});
    HttpRequest request;
    request.path = "/api/client/version";
    EXPECT_TRUE(apiFailure(callBackend(lenient, request)).sessionInvalid());
    const ApiException teapot = apiFailure(callBackend(lenient, request));
    EXPECT_EQ(teapot.message(), "HTTP 418");
    EXPECT_EQ(teapot.statusCode(), 418);
    EXPECT_EQ(teapot.toString(), "ApiException(418): HTTP 418");
}

// Three ways to end without an answer: a refused connection, a time-out and a cancellation. Each
// must become an ApiException with its own cause, and where the status is checked it must be
// empty, not zero.
TEST(ApiExceptionMapping, FailuresWithoutAnswer) {
    // No answer: nothing listens.
    {
        test::BackendWorld world(std::make_shared<RealClock>());
        const test::ClosedLoopbackPort nothing;
        // Nothing listens on this port, so the connection is refused before any HTTP is spoken.
        world.transport.endpoints.mainAddress = QUrl("https://127.0.0.1:" + QString::number(nothing.port()));
        ApiClient api(world.transport, world.bearer);
        const ApiException failure = apiFailure(api.fetchClientVersion());
        EXPECT_EQ(failure.cause(), "connectionError");
        EXPECT_EQ(failure.statusCode(), std::nullopt);
        EXPECT_FALSE(failure.message().empty());
        // An empty status is printed as "null"; the message itself comes from the network layer,
        // so the test compares it with itself and does not fix its wording.
        EXPECT_EQ(failure.toString(), "ApiException(null): " + failure.message());
    }
    // Time-out, on the virtual clock: a listener that never speaks TLS.
    {
        // On virtual time the 8000 ms limit passes without a real wait.
        auto clock = std::make_shared<VirtualClock>();
        test::SilentListener silent;
        SessionTransport transport{test::testHttpEnvironment(clock),
                                   {QUrl("https://127.0.0.1:" + QString::number(silent.port())), QUrl()}};
        auto bearer = std::make_shared<SessionBearer>();
        const auto client = authenticatedClient(transport, {}, bearer);
        HttpRequest request;
        request.path = "/api/client/version";
        // A QCoro task starts running when it is called, so the connection attempt is already
        // under way before syncWait. The order matters: the listener has to see the client first,
        // so that what then runs out is the wait for a handshake that does not come.
        auto pending = callBackend(*client, request);
        ASSERT_TRUE(silent.awaitClient());
        try {
            syncWait(*clock, std::move(pending));
            // Reached when the call returned normally, which would otherwise let the block pass
            // without checking anything.
            ADD_FAILURE() << "no time-out";
        } catch (const ApiException& failure) {
            EXPECT_EQ(failure.cause(), "connectionTimeout");
            EXPECT_EQ(failure.message(), "the connection was not up within 8000 ms");
            EXPECT_EQ(failure.statusCode(), std::nullopt);
        }
    }
    // Cancellation.
    {
        test::BackendWorld world(std::make_shared<RealClock>());
        const auto client = authenticatedClient(world.transport, {}, world.bearer);
        CancellationSource cancel;
        // Cancelled before the request is handed over, so the call meets a token that is already
        // spent.
        cancel.cancel();
        HttpRequest request;
        request.path = "/api/client/version";
        request.cancelToken = cancel.token();
        const ApiException failure = apiFailure(callBackend(*client, request));
        EXPECT_EQ(failure.cause(), "cancel");
        EXPECT_EQ(failure.message(), "the request was cancelled");
    }
}

// Two states of the bearer stop a request before it gets an answer: a restore that has not
// settled, and one that settled with an error. Both report sessionNotRestored(), but with
// different texts and causes, so a caller can tell waiting from unreadable storage.
TEST(ApiExceptionMapping, RequestsHeldForTheRestoreGetTheRestoreTexts) {
    auto clock = std::make_shared<VirtualClock>();
    const ApiEndpoints endpoints{QUrl("https://api.veltrix.test"), QUrl("https://127.0.0.1:8443")};
    SessionTransport transport{std::make_shared<HttpEnvironment>(clock), endpoints};
    HttpRequest request;
    request.path = "/api/entitlement/42";

    // A new bearer on which markRestoreSettled was not called counts as still restoring. The wait
    // for it runs on the virtual clock, so the test does not stall.
    auto pending = std::make_shared<SessionBearer>();
    const auto waiting = authenticatedClient(transport, {}, pending);
    try {
        syncWait(*clock, callBackend(*waiting, request));
        ADD_FAILURE() << "let through";
    } catch (const ApiException& failure) {
        EXPECT_EQ(failure.message(), kSessionRestoringText);
        EXPECT_EQ(failure.cause(), "sessionNotRestored");
        EXPECT_TRUE(failure.sessionNotRestored());
        EXPECT_EQ(failure.statusCode(), std::nullopt);
    }

    auto unreadable = std::make_shared<SessionBearer>();
    // Settled, but with an error: the request is refused with the storage text instead of the
    // restoring one.
    unreadable->markRestoreSettled("storage");
    const auto refused = authenticatedClient(transport, {}, unreadable);
    try {
        syncWait(*clock, callBackend(*refused, request));
        ADD_FAILURE() << "let through";
    } catch (const ApiException& failure) {
        EXPECT_EQ(failure.message(), kAccountStorageUnreadableText);
        EXPECT_EQ(failure.cause(), "accountStorageUnreadable");
        EXPECT_TRUE(failure.sessionNotRestored());
    }
}

// Whatever the server says, the caller gets a session with an account, or a RedeemException whose
// code comes from a small set.
TEST_F(ApiClientTest, RedeemReducesEveryAnswerToASessionOrACode) {
    struct Case {
        int status;
        std::string body;
        std::string expected; // "session/account" or the code
    };
    // The account may be a string or a number, and the 30-digit one must keep its digits although
    // it fits no 64-bit integer. Success needs a non-empty session and a real boolean true: the
    // string "true" ends as "invalid". A known error code passes through, while an unknown one
    // depends on the status: "strange" becomes "invalid" with 400 and "network" with 503.
    const std::vector<Case> cases = {
        {200, R"({"ok":true,"session":"s-1","account":"700100200"})", "s-1/700100200"},
        {200, R"({"ok":true,"session":"s-1","account":700100200})", "s-1/700100200"},
        {200, R"({"ok":true,"session":"s-1","account":123456789012345678901234567890})",
         "s-1/123456789012345678901234567890"},
        {200, R"({"ok":true,"session":"","account":"1"})", "invalid"},
        {200, R"({"ok":"true","session":"s","account":"1"})", "invalid"},
        {400, R"({"ok":false,"error":"expired"})", "expired"},
        {429, R"({"error":"rate_limited"})", "rate_limited"},
        {400, R"({"error":"strange"})", "invalid"},
        {503, R"({"error":"strange"})", "network"},
        {502, "<html>bad gateway</html>", "network"},
    };
    for (const Case& c : cases) {
        world.main.expect("POST", "/api/auth/redeem", {c.status, c.body, "application/json", {}});
        // Holds either the session and account joined by a slash or the code, so that one
        // comparison serves both kinds of row.
        std::string outcome;
        try {
            const RedeemedSession session = syncWait(api.redeemLoginCode("123456", "vx-device"));
            outcome = session.session + "/" + session.account;
        } catch (const RedeemException& error) {
            outcome = error.code();
        }
        EXPECT_EQ(outcome, c.expected) << c.status << " " << c.body;
    }
    // The first recorded request belongs to the first row; the rows differ in their answers, not
    // in what is sent.
    const auto sent = world.main.requests().at(0);
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    // Compared as parsed JSON, so the order of the keys and the spacing do not matter.
    EXPECT_EQ(Json::parse(sent.body), (Json{{"code", "123456"}, {"device_id", "vx-device"}}));

    // With the server gone there is no status to judge by, and the code is "network", as for the
    // 502 and 503 rows.
    world.main.stop();
    try {
        syncWait(api.redeemLoginCode("1", "d"));
        ADD_FAILURE();
    } catch (const RedeemException& error) {
        EXPECT_EQ(error.code(), "network");
    }
}

// Three answers are queued for four calls, because the blank token must be refused without a
// request. A 204 does not confirm the revoke, and neither does an "ok" of 1, which is a number and
// not true.
TEST_F(ApiClientTest, RevokeIsConfirmedOnlyByA200WithOkTrue) {
    world.main.expect("POST", "/api/auth/logout", {200, R"({"ok":true})", "application/json", {}});
    world.main.expect("POST", "/api/auth/logout", {204, "", "application/json", {}});
    world.main.expect("POST", "/api/auth/logout", {200, R"({"ok":1})", "application/json", {}});
    world.bearer->set("process-token");
    // The blanks around the token are trimmed before it is sent, as the Authorization header
    // checked below shows.
    EXPECT_TRUE(syncWait(api.revokeSessionToken(" other-token ")));
    EXPECT_FALSE(syncWait(api.revokeSessionToken("other-token")));
    // Takes no token of its own: it revokes the one the bearer holds, which is why the third
    // request carries "process-token".
    EXPECT_FALSE(syncWait(api.revokeSessionConfirmed()));
    EXPECT_FALSE(syncWait(api.revokeSessionToken("   ")));

    const auto requests = world.main.requests();
    // An ASSERT, since the lines below index into the list and must not run on a shorter one.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer other-token");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer process-token");
    // Revoking does not touch the bearer, even for its own token: the value stays, and the
    // generation is still the 1 that the single set() above produced.
    EXPECT_EQ(world.bearer->token(), "process-token");
    EXPECT_EQ(world.bearer->generation(), 1);
}

// Signing out must not be held up by the server, so neither a 500 nor a stopped server may surface
// as an exception.
TEST_F(ApiClientTest, LogoutNeverFails) {
    world.main.expect("POST", "/api/auth/logout", {500, "", "text/plain", {}});
    EXPECT_NO_THROW(syncWait(api.logout()));
    world.main.stop();
    EXPECT_NO_THROW(syncWait(api.logout()));
}

// The status is part of the result here and not a reason to throw. A body that is not a JSON
// object, such as HTML or a list, is replaced by an empty object, so callers can look up keys
// without checking the type first.
TEST_F(ApiClientTest, LocationsAnswerTheObjectAndTheStatusWhateverTheStatus) {
    world.bearer->set("tok");
    world.main.expect("GET", "/api/fullvpn/locations", {503, "<html>down</html>", "text/html", {}});
    world.main.expect("GET", "/api/fullvpn/locations", {200, R"({"status":"ok","locations":[]})", "application/json", {}});
    world.main.expect("GET", "/api/fullvpn/locations", {200, "[1,2]", "application/json", {}});

    const LocationsAnswer down = syncWait(api.fetchFullVpnLocations());
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, Json::object());
    EXPECT_EQ(syncWait(api.fetchFullVpnLocations()).body, (Json{{"status", "ok"}, {"locations", Json::array()}}));
    EXPECT_EQ(syncWait(api.fetchFullVpnLocations()).body, Json::object());
    EXPECT_EQ(world.main.requests().at(0).header("Authorization"), "Bearer tok");

    // No answer at all is different: there is no status to return, so the HTTP client's own
    // HttpException passes through, not an ApiException.
    world.main.stop();
    EXPECT_THROW(syncWait(api.fetchFullVpnLocations()), HttpException);
}

// A list and an empty body both count as an empty object, whereas text that does not parse is an
// error. That error keeps status 200, since the server did answer.
TEST_F(ApiClientTest, ClientVersionIsTheAnswersObject) {
    world.main.expect("GET", "/api/client/version", {200, R"({"latest":"0.4.15"})", "application/json", {}});
    world.main.expect("GET", "/api/client/version", {200, "[]", "application/json", {}});
    world.main.expect("GET", "/api/client/version", {200, "", "application/json", {}});
    world.main.expect("GET", "/api/client/version", {200, "not json", "text/plain", {}});
    EXPECT_EQ(syncWait(api.fetchClientVersion()), (Json{{"latest", "0.4.15"}}));
    EXPECT_EQ(syncWait(api.fetchClientVersion()), Json::object());
    EXPECT_EQ(syncWait(api.fetchClientVersion()), Json::object());
    const ApiException malformed = apiFailure(api.fetchClientVersion());
    EXPECT_EQ(malformed.message(), "Client version has unexpected format");
    EXPECT_EQ(malformed.cause(), "unexpectedFormat");
    EXPECT_EQ(malformed.statusCode(), 200);
}

TEST_F(ApiClientTest, AnAccountIdFromOutsideStaysOnePathSegment) {
    // The server decodes the path; had the id become more path, the client would have sent "/admin".
    world.main.expect("GET", "/api/user/1/../../admin?x=1", {200, "{}", "application/json", {}});
    syncWait(api.verifyAccountIdentity("1/../../admin?x=1"));
    // The question mark in the id was escaped too; otherwise "x=1" would have arrived as a query.
    EXPECT_TRUE(world.main.requests().at(0).query.empty());
}

// No answer is queued: the refusal comes from the client itself, ahead of any request.
TEST_F(ApiClientTest, WireGuardIsRefused) {
    EXPECT_EQ(apiFailure(api.fetchWireGuardConfig("1", "auto")).message(),
              "wg-config endpoint is for legacy ARM cohorts only (got normal)");
}

// What an interceptor throws that the HTTP client does not know: a fault of a library or our own.
class FaultyInterceptor final : public HttpInterceptor {
public:
    // The unclosed object makes the parser throw inside the coroutine, so the exception surfaces
    // where the task is awaited.
    QCoro::Task<> onRequest(HttpRequest&) override {
        (void)Json::parse("{\"session\":\"tok-in-the-fault\"");  // a JSON library failure quoting text
        // Not reached, but it is what makes this function a coroutine; without it the exception
        // would leave the call itself and there would be no task to return.
        co_return;
    }
};

// How a call ended, as one word: "ok", "false", the exception's kind and cause or code.
template <typename T>
std::string outcomeOf(QCoro::Task<T>&& task) {
    // Handlers are tried in order, so the general std::exception comes last. Its "escaped: "
    // prefix matches no expected row, which turns an exception of any other type into a failed
    // comparison.
    try {
        // Boolean results become "true" or "false". Other results are dropped, which also lets
        // this branch work for tasks that return nothing.
        if constexpr (std::is_same_v<T, bool>) {
            return syncWait(std::move(task)) ? "true" : "false";
        } else {
            syncWait(std::move(task));
            return "ok";
        }
    } catch (const ApiException& failure) {
        return "ApiException(" + failure.cause().value_or("none") + ")";
    } catch (const RedeemException& failure) {
        return "RedeemException(" + failure.code() + ")";
    } catch (const HttpException& failure) {
        return "HttpException(" + std::string(httpFailureKindName(failure.kind())) + ")";
    } catch (const std::exception& failure) {
        return std::string("escaped: ") + failure.what();
    }
}

// Every public call keeps its contract whatever goes wrong under it: an answer that is no JSON, no
// answer at all, or a failure of no known kind. Nothing else escapes, and a failure that is not
// passed on is logged under the client's tag.
TEST(ApiClientContracts, NoFailureEscapesItsCallsExceptionType) {
    // These stand for a 200 whose body does not parse, a port where nothing listens, and an
    // interceptor that throws. Messages of failed rows show them as 0, 1 and 2.
    enum class Fault { malformedAnswer, noAnswer, foreignFailure };
    struct Case {
        const char* call;
        Fault fault;
        std::string expected;
        // Whether at least one log line must start with the client's tag.
        bool logged;
    };
    // The last column follows from what the caller gets. Where redeem, logout or revoke reduce a
    // lost connection to a code, a false or nothing, the detail survives in the log; where the
    // exception itself carries the cause, no line is written. An exception of no known kind is
    // logged. fetchWireGuardConfig is the exception among the foreign faults: it refuses before
    // the interceptor can run, so its cause is "none" and nothing is logged.
    const std::vector<Case> cases = {
        {"verifyAccountIdentity", Fault::malformedAnswer, "ok", false},
        {"verifyAccountIdentity", Fault::noAnswer, "ApiException(connectionError)", false},
        {"verifyAccountIdentity", Fault::foreignFailure, "ApiException(unexpected)", true},
        {"fetchClientVersion", Fault::malformedAnswer, "ApiException(unexpectedFormat)", false},
        {"fetchClientVersion", Fault::noAnswer, "ApiException(connectionError)", false},
        {"fetchClientVersion", Fault::foreignFailure, "ApiException(unexpected)", true},
        {"fetchFullVpnLocations", Fault::malformedAnswer, "ok", false},
        {"fetchFullVpnLocations", Fault::noAnswer, "HttpException(connectionError)", false},
        {"fetchFullVpnLocations", Fault::foreignFailure, "ApiException(unexpected)", true},
        {"redeemLoginCode", Fault::malformedAnswer, "RedeemException(invalid)", false},
        {"redeemLoginCode", Fault::noAnswer, "RedeemException(network)", true},
        {"redeemLoginCode", Fault::foreignFailure, "RedeemException(network)", true},
        {"logout", Fault::malformedAnswer, "ok", false},
        {"logout", Fault::noAnswer, "ok", true},
        {"logout", Fault::foreignFailure, "ok", true},
        {"revokeSessionConfirmed", Fault::malformedAnswer, "false", false},
        {"revokeSessionConfirmed", Fault::noAnswer, "false", true},
        {"revokeSessionConfirmed", Fault::foreignFailure, "false", true},
        {"revokeSessionToken", Fault::malformedAnswer, "false", false},
        {"revokeSessionToken", Fault::noAnswer, "false", true},
        {"fetchSubscription", Fault::foreignFailure, "ApiException(unexpected)", true},
        {"fetchWireGuardConfig", Fault::foreignFailure, "ApiException(none)", false},
    };
    // Read for the malformedAnswer rows, the ones that queue an answer. The two calls without an
    // entry have no such row; giving them one without adding an entry would make at() throw.
    const std::map<std::string, std::pair<std::string, std::string>> requests = {
        {"verifyAccountIdentity", {"GET", "/api/user/42"}},
        {"fetchClientVersion", {"GET", "/api/client/version"}},
        {"fetchFullVpnLocations", {"GET", "/api/fullvpn/locations"}},
        {"redeemLoginCode", {"POST", "/api/auth/redeem"}},
        {"logout", {"POST", "/api/auth/logout"}},
        {"revokeSessionConfirmed", {"POST", "/api/auth/logout"}},
        {"revokeSessionToken", {"POST", "/api/auth/logout"}},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.call) + " / " + std::to_string(static_cast<int>(c.fault));
        test::BackendWorld world(std::make_shared<RealClock>());
        world.bearer->set("tok");
        const test::ClosedLoopbackPort nothing;
        // Changed before the client is built from this transport, so that the client starts out
        // with the dead address.
        if (c.fault == Fault::noAnswer) {
            world.transport.endpoints.mainAddress = QUrl("https://127.0.0.1:" + QString::number(nothing.port()));
        }
        ApiClient api(world.transport, world.bearer);  // no configuration downloader: a fault of composition
        // The interceptor fails the request before it is sent, so no answer has to be queued for
        // this fault.
        if (c.fault == Fault::foreignFailure) api.mainClient()->addInterceptor(std::make_shared<FaultyInterceptor>());
        if (c.fault == Fault::malformedAnswer) {
            const auto& [method, path] = requests.at(c.call);
            world.main.expect(method, path, {200, "{not json", "application/json", {}});
        }

        // Starts after the set-up, right before the call whose log lines are judged.
        LogCapture log;
        const std::string call = c.call;
        std::string outcome;
        // A name that matches none of these leaves the outcome empty, and the comparison below
        // then fails, so a misspelt row cannot pass unnoticed.
        if (call == "verifyAccountIdentity") outcome = outcomeOf(api.verifyAccountIdentity("42"));
        if (call == "fetchClientVersion") outcome = outcomeOf(api.fetchClientVersion());
        if (call == "fetchFullVpnLocations") outcome = outcomeOf(api.fetchFullVpnLocations());
        if (call == "redeemLoginCode") outcome = outcomeOf(api.redeemLoginCode("123456", "vx-1"));
        if (call == "logout") outcome = outcomeOf(api.logout());
        if (call == "revokeSessionConfirmed") outcome = outcomeOf(api.revokeSessionConfirmed());
        if (call == "revokeSessionToken") outcome = outcomeOf(api.revokeSessionToken("other"));
        if (call == "fetchSubscription") outcome = outcomeOf(api.fetchSubscription("42", "auto"));
        if (call == "fetchWireGuardConfig") outcome = outcomeOf(api.fetchWireGuardConfig("42", "auto"));
        EXPECT_EQ(outcome, c.expected) << what;

        bool tagged = false;
        for (const std::string& line : log.lines()) {
            // rfind with position 0 can match at the start of the line and nowhere else, so this
            // is a prefix check.
            tagged = tagged || line.rfind("[api_client.v1] ", 0) == 0;
            // The interceptor's broken JSON contains this text, and the parser may quote it in its
            // message; no log line may repeat it, since real text in that place could be a session
            // token.
            EXPECT_EQ(line.find("tok-in-the-fault"), std::string::npos) << what << ": " << line;
        }
        EXPECT_EQ(tagged, c.logged) << what;
    }
}

// Answers a hostile or broken server gives. Each call ends as its own rules say for the answer
// its own origin gave: a redirect is never followed (the 3xx is the answer, so another server's
// answer never counts and never sees the code), a transfer that breaks is no answer, and a body
// nested or sized beyond reason is refused before anything walks it.
TEST(ApiClientContracts, HostileAnswersEndAsEachCallsRulesSay) {
    // Three redirects that differ in target or status, two transfers that break, and two complete
    // bodies that are too deep or too long.
    enum class Hostile { toForeign, toForeignKeepingBody, toPlainText, cutShort, notInflatable, tooDeep, tooLong };
    struct Case {
        const char* call;
        Hostile answer;
        std::string expected;
    };
    // The redirect rows show that the 3xx itself is judged: verifyAccountIdentity reports 302, and
    // fetchFullVpnLocations returns 302 with the body that came with it. For a broken transfer the
    // status is null although the server had begun with 200. A body too deep counts as malformed,
    // so the version call fails with status 200, locations fall back to an empty object, and a
    // revoke is not confirmed.
    const std::vector<Case> cases = {
        {"verifyAccountIdentity", Hostile::toForeign, "ApiException(badResponse, 302)"},
        {"verifyAccountIdentity", Hostile::toPlainText, "ApiException(badResponse, 302)"},
        {"verifyAccountIdentity", Hostile::cutShort, "ApiException(connectionError, null)"},
        {"verifyAccountIdentity", Hostile::notInflatable, "ApiException(connectionError, null)"},
        {"fetchClientVersion", Hostile::toForeign, "ApiException(badResponse, 302)"},
        {"fetchClientVersion", Hostile::tooDeep, "ApiException(unexpectedFormat, 200)"},
        {"fetchFullVpnLocations", Hostile::toForeign, R"(302 {"moved":true})"},
        {"fetchFullVpnLocations", Hostile::tooDeep, "200 {}"},
        {"fetchFullVpnLocations", Hostile::cutShort, "HttpException(connectionError)"},
        {"fetchFullVpnLocations", Hostile::tooLong, "HttpException(badResponse)"},
        {"redeemLoginCode", Hostile::toForeign, "RedeemException(invalid)"},
        {"redeemLoginCode", Hostile::toForeignKeepingBody, "RedeemException(invalid)"},
        {"redeemLoginCode", Hostile::toPlainText, "RedeemException(invalid)"},
        {"redeemLoginCode", Hostile::cutShort, "RedeemException(network)"},
        {"redeemLoginCode", Hostile::tooDeep, "RedeemException(invalid)"},
        {"revokeSessionConfirmed", Hostile::toForeign, "false"},
        {"revokeSessionConfirmed", Hostile::tooDeep, "false"},
    };
    const std::map<std::string, std::pair<std::string, std::string>> requests = {
        {"verifyAccountIdentity", {"GET", "/api/user/42"}},
        {"fetchClientVersion", {"GET", "/api/client/version"}},
        {"fetchFullVpnLocations", {"GET", "/api/fullvpn/locations"}},
        {"redeemLoginCode", {"POST", "/api/auth/redeem"}},
        {"revokeSessionConfirmed", {"POST", "/api/auth/logout"}},
    };
    // What the server a redirect points at would answer: a success for every call.
    const std::string elsewhere = R"({"ok":true,"session":"elsewhere","account":"1","locations":[]})";
    // Ten thousand nested objects around a 1, with as many closing braces. The text is well-formed
    // JSON, so what refuses it has to be its depth and not a syntax error.
    std::string deep;
    for (int level = 0; level < 10000; ++level) deep += R"({"a":)";
    deep += "1" + std::string(10000, '}');
    // 50,331,648 bytes; the check at the end of the loop allows fewer than half of them,
    // 25,165,824, to have been sent.
    constexpr std::size_t kLong = 48 * 1024 * 1024;

    for (const Case& c : cases) {
        const std::string what = std::string(c.call) + " / " + std::to_string(static_cast<int>(c.answer));
        test::BackendWorld world(std::make_shared<RealClock>());
        sandbox::SandboxServer plain(test::testCertificates(), {.plain = true});
        world.bearer->set("tok");
        ApiClient api(world.transport, world.bearer);
        const auto& [method, path] = requests.at(c.call);
        // Both possible targets answer with a success, so a followed redirect would show twice: in
        // the outcome and in the target's list of requests.
        for (sandbox::SandboxServer* other : {&world.foreign, &plain}) {
            other->route(method, "/landing", [&](const sandbox::RecordedRequest&) {
                return Answer{200, elsewhere, "application/json", {}};
            });
        }
        // Shared with the server's answer, which counts what it has sent. It is atomic because the
        // server may still be writing while this thread reads, and it stays 0 in the rows that do
        // not pass it on.
        const auto sent = std::make_shared<std::atomic<std::size_t>>(0);
        Answer answer;
        switch (c.answer) {
            case Hostile::toForeign:
                answer = {
                    302, R"({"moved":true})", "application/json", {{"Location", world.foreign.origin() + "/landing"}}};
                break;
            case Hostile::toForeignKeepingBody:
                // By the rules of HTTP a 307 repeats the method and the body, so following it
                // would post the login code to the other server.
                answer = {307, "", "text/plain", {{"Location", world.foreign.origin() + "/landing"}}};
                break;
            case Hostile::toPlainText:
                // Leads from an encrypted origin to an unencrypted one.
                answer = {302, "", "text/plain", {{"Location", plain.origin() + "/landing"}}};
                break;
            case Hostile::cutShort:
                // The 20 characters are {"ok":true,"session" and break off in the middle of the
                // object. The expected causes are those of a lost connection and not of a
                // malformed body, so the client has to notice the broken transfer before it
                // parses.
                answer = {200, elsewhere.substr(0, 20), "application/json", {}, false, 200};
                break;
            case Hostile::notInflatable:
                // The header promises gzip but the body is plain text, so decoding fails; this
                // counts as a connection error despite the 200.
                answer = {200, "no gzip", "application/octet-stream", {{"Content-Encoding", "gzip"}}};
                break;
            case Hostile::tooDeep:
                answer = {200, deep, "application/json", {}};
                break;
            case Hostile::tooLong:
                // Passes the length and the counter on, so the check below can tell how much went
                // out before the client gave up.
                answer = {200, elsewhere, "application/json", {}, false, std::nullopt, kLong, sent};
                break;
        }
        world.main.expect(method, path, answer);

        const std::string call = c.call;
        std::string outcome;
        // Written out here instead of using outcomeOf, because these rows also compare the status
        // and the body of the locations. There is no handler for other exceptions: one of those
        // ends the test as a failure.
        try {
            if (call == "verifyAccountIdentity") syncWait(api.verifyAccountIdentity("42"));
            if (call == "fetchClientVersion") syncWait(api.fetchClientVersion());
            if (call == "redeemLoginCode") syncWait(api.redeemLoginCode("123456", "vx-1"));
            if (call == "revokeSessionConfirmed") outcome = syncWait(api.revokeSessionConfirmed()) ? "true" : "false";
            if (call == "fetchFullVpnLocations") {
                const LocationsAnswer locations = syncWait(api.fetchFullVpnLocations());
                outcome = std::to_string(locations.status) + " " + locations.body.dump();
            }
            // Still empty after a call whose result is not looked at, which means that it returned
            // without throwing.
            if (outcome.empty()) outcome = "ok";
        } catch (const ApiException& failure) {
            const auto status = failure.statusCode();
            outcome = "ApiException(" + failure.cause().value_or("none") + ", " +
                      (status ? std::to_string(*status) : "null") + ")";
        } catch (const RedeemException& failure) {
            outcome = "RedeemException(" + failure.code() + ")";
        } catch (const HttpException& failure) {
            outcome = "HttpException(" + std::string(httpFailureKindName(failure.kind())) + ")";
        }
        EXPECT_EQ(outcome, c.expected) << what;
        // The outcome alone could hide a request that was made and then ignored; an empty list
        // shows that neither the token nor the login code went there.
        EXPECT_TRUE(world.foreign.requests().empty()) << what;
        EXPECT_TRUE(plain.requests().empty()) << what;
        // Less than half of the long body may have left the server, so the client must stop while
        // reading and not after taking in the whole. In the other rows the counter is 0 and the
        // check holds by itself.
        EXPECT_LT(sent->load(), kLong / 2) << what;
    }
}

// The byte 0xff cannot occur in UTF-8, and the JSON library's strict output throws on it. The code
// must go out with that byte replaced, so that the server's "invalid" reaches the user instead of
// a failure on the client's side.
TEST_F(ApiClientTest, ACodeThatIsNoUtf8StillGetsAnAnswer) {
    world.main.expect("POST", "/api/auth/redeem", {400, R"({"error":"invalid"})", "application/json", {}});
    EXPECT_EQ(outcomeOf(api.redeemLoginCode(std::string("12\xff"), "vx-1")), "RedeemException(invalid)");
    // The three bytes are U+FFFD, the replacement character, standing where 0xff was; the valid
    // "12" before it is kept.
    EXPECT_EQ(Json::parse(world.main.requests().at(0).body)["code"], "12\xef\xbf\xbd");
}

// The interceptor's exception may quote the text it failed on. What reaches the caller is a fixed
// message, with no status and no claim that the session is invalid.
TEST(ApiClientContracts, AnUnexpectedFailureCarriesNoLibraryText) {
    test::BackendWorld world(std::make_shared<RealClock>());
    ApiClient api(world.transport, world.bearer);
    api.mainClient()->addInterceptor(std::make_shared<FaultyInterceptor>());
    const ApiException failure = apiFailure(api.fetchClientVersion());
    EXPECT_EQ(failure.message(), kUnexpectedFailureText);
    EXPECT_EQ(failure.statusCode(), std::nullopt);
    EXPECT_FALSE(failure.sessionInvalid());
}

// The whole road against the demo backend: sign in, use the session on both origins, revoke it.
TEST_F(ApiClientTest, SignsInUsesAndRevokesASessionAtTheDemoBackend) {
    sandbox::DemoBackend demo;
    // One backend object serves both origins, so a session issued through the first is known at
    // the second.
    demo.serve(world.main);
    demo.serve(world.direct);

    // The backend turns this code down, while 111111 below signs in.
    EXPECT_THROW(syncWait(api.redeemLoginCode("333333", "vx-1")), RedeemException);
    const RedeemedSession session = syncWait(api.redeemLoginCode("111111", "vx-1"));
    EXPECT_EQ(session.account, "700100200");
    // Redeeming returns the session without putting it to use; the calls below depend on this
    // step.
    api.setSession(session.session);

    EXPECT_NO_THROW(syncWait(api.verifyAccountIdentity(session.account)));
    const LocationsAnswer locations = syncWait(api.fetchFullVpnLocations());
    EXPECT_EQ(locations.status, 200);
    EXPECT_EQ(locations.body["locations"].size(), 4u);
    HttpRequest direct;
    direct.path = "/api/fullvpn/locations";
    // Sent through the direct client by hand, to show that it carries the same session to the
    // second origin.
    EXPECT_EQ(syncWait(callBackend(*api.directClient(), direct)).statusCode, 200);

    EXPECT_TRUE(syncWait(api.revokeSessionConfirmed()));
    // The client still holds the revoked token, and the server now rejects it. The 401 arrives as
    // a status because this call does not throw on one.
    EXPECT_EQ(syncWait(api.fetchFullVpnLocations()).status, 401);
}

// Asked for long lists, the demo backend's locations are its own that many times over, each copy
// a location of its own.
TEST_F(ApiClientTest, TheDemoBackendServesItsLocationsManyTimesOver) {
    sandbox::DemoBackend demo;
    // Set before serving and before the first request, so the list is already multiplied when it
    // is fetched: 4 locations times 100 make the 400 expected below.
    demo.setListTimes(100);
    demo.serve(world.main);
    api.setSession(syncWait(api.redeemLoginCode("111111", "vx-1")).session);
    const LocationsAnswer locations = syncWait(api.fetchFullVpnLocations());
    ASSERT_EQ(locations.body["locations"].size(), 400u);
    // A set drops duplicates, so 400 entries in it mean that no two copies share an id.
    std::set<std::string> ids;
    int defaults = 0;
    for (const Json& location : locations.body["locations"]) {
        ids.insert(location["location_id"].get<std::string>());
        // Adds 1 for true and 0 for false. Copying must not multiply the default location, so the
        // sum stays 1.
        defaults += location["default"].get<bool>();
    }
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_EQ(defaults, 1);
}

// The demo backend behind the run command, restarted over the same data folder, knows the
// sessions it issued before; started fresh it knows none. Its store holds no token in clear, and
// a store it cannot read stops it with the file's name, left as it was.
TEST(DemoBackendState, SessionsOutliveARestartUnlessStartedFresh) {
    test::TempFolder data;
    // One run of the backend: server, client and backend are built anew and destroyed on return,
    // so two calls in a row act as a restart. What they share is the data folder, and the state is
    // loaded before the backend begins to serve.
    const auto run = [&](bool fresh, const std::function<void(ApiClient&)>& use) {
        test::BackendWorld world{std::make_shared<RealClock>()};
        ApiClient api{world.transport, world.bearer};
        sandbox::DemoBackend demo;
        demo.keepStateIn(data.path(), fresh);
        demo.serve(world.main);
        demo.serve(world.direct);
        use(api);
    };
    std::string token;
    std::string revoked;
    run(false, [&](ApiClient& api) {
        // Two sessions for two devices, of which the second is revoked. Both tokens are kept
        // outside the run, so later runs can present them.
        token = syncWait(api.redeemLoginCode("111111", "vx-1")).session;
        revoked = syncWait(api.redeemLoginCode("111111", "vx-2")).session;
        api.setSession(revoked);
        EXPECT_TRUE(syncWait(api.revokeSessionConfirmed()));
    });
    // Starts the backend again, presents the given token and returns the status; 200 means the
    // session is known and 401 that it is not.
    const auto locationsStatus = [&](bool fresh, const std::string& session) {
        int status = 0;
        run(fresh, [&](ApiClient& api) {
            api.setSession(session);
            status = syncWait(api.fetchFullVpnLocations()).status;
        });
        return status;
    };
    EXPECT_EQ(locationsStatus(false, token), 200) << "the session outlived the restart";
    EXPECT_EQ(locationsStatus(false, revoked), 401) << "a revoked one did not";
    const std::filesystem::path store = data.path() / "demo-backend-state.json";
    // An ASSERT, since the checks below read this file and its permissions.
    ASSERT_TRUE(std::filesystem::exists(store));
    // The token is searched for without its first five characters, so a copy stored without that
    // beginning would be found too.
    EXPECT_EQ(test::ReadAll(store).find(token.substr(5)), std::string::npos) << "a token in clear";
    // Permissions are a set of bits; this picks out the group's right to read, which must be off.
    EXPECT_EQ(std::filesystem::status(store).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);

    EXPECT_EQ(locationsStatus(true, token), 401) << "started fresh";

    // Replaces the store with text that is not JSON, to see how the next start deals with it.
    test::WriteAll(store, "not a store");
    sandbox::DemoBackend unreadable;
    try {
        unreadable.keepStateIn(data.path(), false);
        ADD_FAILURE() << "an unreadable store was taken";
    } catch (const std::runtime_error& e) {
        // The message has to name the file, so that whoever runs the backend knows which one to
        // look at.
        EXPECT_NE(std::string(e.what()).find(store.string()), std::string::npos) << e.what();
    }
    // Starting must not overwrite a store it could not read, even though this run was told to keep
    // its state there.
    EXPECT_EQ(test::ReadAll(store), "not a store");
}

// The subscription download goes through the configuration downloader; a scripted one stands in.
class ScriptedDownloader final : public ConfigDownloadApi {
public:
    // The three lists grow together, one entry per get(), so the same index in each describes the
    // same request.
    std::vector<std::string> paths;
    std::vector<HttpHeaders> headers;
    std::vector<std::vector<std::pair<std::string, std::string>>> queries;
    // Must be set before the first get(), since calling an empty std::function throws. It may
    // throw on purpose, which is how the failures of the download are scripted.
    std::function<RoadAnswer()> answer;

    // The request is recorded before the answer is produced, so a call whose answer throws is
    // still on record. The exception leaves through the task and reaches the client when it
    // awaits.
    QCoro::Task<RoadAnswer> get(std::string path, HttpHeaders h, std::vector<std::pair<std::string, std::string>> q) override {
        paths.push_back(path);
        headers.push_back(h);
        queries.push_back(q);
        co_return answer();
    }
};

// Follows one client through a good download, refused ones, malformed bodies and failures of the
// downloader, swapping the scripted answer between calls.
TEST(FetchSubscription, MapsTheDownloadersAnswers) {
    auto clock = std::make_shared<VirtualClock>();
    SessionTransport transport{std::make_shared<HttpEnvironment>(clock),
                               {QUrl("https://api.veltrix.test"), QUrl("https://127.0.0.1:8443")}};
    auto downloader = std::make_shared<ScriptedDownloader>();
    // Counts how often the factory below runs. It must still be 1 at the end, so the many fetches
    // share one downloader.
    int built = 0;
    // The factory receives both HTTP clients, and the checks on their base addresses make sure
    // that they are not swapped.
    ApiClient api(transport, std::make_shared<SessionBearer>(),
                  [&](std::shared_ptr<HttpClient> primary, std::shared_ptr<HttpClient> direct) -> std::unique_ptr<ConfigDownloadApi> {
                      ++built;
                      EXPECT_EQ(direct->options().baseUrl, QUrl("https://127.0.0.1:8443"));
                      EXPECT_EQ(primary->options().baseUrl, QUrl("https://api.veltrix.test"));
                      // The client wants to own its downloader through a unique_ptr, while the
                      // test must keep changing the script. This thin object is given away and
                      // passes calls on to the shared one.
                      struct Forward final : ConfigDownloadApi {
                          std::shared_ptr<ScriptedDownloader> to;
                          QCoro::Task<RoadAnswer> get(std::string p, HttpHeaders h,
                                                      std::vector<std::pair<std::string, std::string>> q) override {
                              // Returns the other task as it is; no coroutine of its own is
                              // needed.
                              return to->get(std::move(p), std::move(h), std::move(q));
                          }
                      };
                      auto forward = std::make_unique<Forward>();
                      forward->to = downloader;
                      return forward;
                  });

    const std::string body = R"({"outbounds":[{"type":"vless","tag":"node-a"}]})";
    // Runs again for every get() and reads the body by reference, so the body has to outlive the
    // fetch.
    downloader->answer = [&] { return RoadAnswer{200, body, HttpHeaders{{"x-veltrix-profile-id", "p-7"}}, {}}; };
    const SubscriptionConfig config = syncWait(api.fetchSubscription("42", "gaming"));
    // The node is the tag of the outbound in the body, the mode is the one asked for, and the
    // profile id comes from a response header.
    EXPECT_EQ(config.node, "node-a");
    EXPECT_EQ(config.mode, "gaming");
    EXPECT_EQ(config.serverProfileId, "p-7");
    EXPECT_EQ(config.requestedDeviceClass, DeviceClass::normal);
    // The hash covers the body exactly as received, not a re-serialised form of it.
    EXPECT_EQ(config.rawHash, fnv1a64Hex(body));
    EXPECT_EQ(downloader->paths.at(0), "/api/vpn/smart/singbox-sub/42");
    EXPECT_EQ(downloader->headers.at(0).get("X-Veltrix-Device-Class"), "normal");
    EXPECT_EQ(downloader->headers.at(0).get("X-Veltrix-App-Version"), "0.4.14-preview41");
    // The mode and the device class travel as query parameters in this order; the device class is
    // also sent as a header.
    EXPECT_EQ(downloader->queries.at(0),
              (std::vector<std::pair<std::string, std::string>>{{"mode", "gaming"}, {"device_class", "normal"}}));

    struct Case {
        RoadAnswer answer;
        std::string message;
        std::optional<int> status;
        bool sessionInvalid;
        bool noAccess;
    };
    // An empty body keeps its status 200, while a list in place of an object has none. Missing
    // access depends on the error code and not on the status: a 404 with "inactive_subscription"
    // counts as no access, but a 404 with "not_found" does not.
    const std::vector<Case> cases = {
        {{200, "", {}, {}}, "Empty subscription body", 200, false, false},
        {{200, "[1]", {}, {}}, "Subscription has unexpected format", std::nullopt, false, false},
        {{401, R"({"error":"unauthorized"})", {}, {}}, kSignInAgainText, 401, true, false},
        {{403, R"({"error":"no_subscription"})", {}, {}}, "HTTP 403", 403, false, true},
        {{404, R"({"error":"inactive_subscription"})", {}, {}}, "HTTP 404", 404, false, true},
        {{404, R"({"error":"not_found"})", {}, {}}, "HTTP 404", 404, false, false},
    };
    for (const Case& c : cases) {
        // Refers to the current row, and is replaced at the start of the next pass before another
        // fetch runs.
        downloader->answer = [&] { return c.answer; };
        const ApiException failure = apiFailure(api.fetchSubscription("42", "auto"));
        EXPECT_EQ(failure.message(), c.message) << c.answer.status;
        EXPECT_EQ(failure.statusCode(), c.status) << c.answer.status;
        EXPECT_EQ(failure.sessionInvalid(), c.sessionInvalid) << c.answer.status;
        EXPECT_EQ(failure.noAccess(), c.noAccess) << c.answer.status;
    }

    // An object whose "outbounds" is no list, and a downloader that fails in a way of its own.
    downloader->answer = [] { return RoadAnswer{200, R"({"outbounds":"node-a"})", {}, {}}; };
    EXPECT_EQ(apiFailure(api.fetchSubscription("42", "auto")).message(), "Subscription has unexpected format");
    {
        // Limits the capture to the two odd failures, whose original text is expected in the log.
        LogCapture log;
        // An exception of no known kind: the caller sees the cause "unexpected", and the text
        // "map::at" goes to the log.
        downloader->answer = []() -> RoadAnswer { throw std::out_of_range("map::at"); };
        const ApiException odd = apiFailure(api.fetchSubscription("42", "auto"));
        EXPECT_EQ(odd.cause(), "unexpected");
        EXPECT_TRUE(log.contains("[api_client.v1] fetching the subscription failed: map::at"));
        // Here the failure type is known but the exception inside it is not. The message is built
        // from the kind, "config download transport", and the inner text "odd" is logged.
        downloader->answer = []() -> RoadAnswer {
            throw RoadFailure("direct", "transport", std::nullopt, 0,
                              std::make_exception_ptr(std::runtime_error("odd")));
        };
        const ApiException oddCause = apiFailure(api.fetchSubscription("42", "auto"));
        EXPECT_EQ(oddCause.message(), "config download transport");
        EXPECT_TRUE(log.contains("[api_client.v1] the configuration download (transport) failed: odd"));
    }

    // With a status the message is built from it, "HTTP 502", and the cause is the failure's kind.
    downloader->answer = []() -> RoadAnswer { throw RoadFailure("primary", "http", 502, 10); };
    ApiException roadWithStatus = apiFailure(api.fetchSubscription("42", "auto"));
    EXPECT_EQ(roadWithStatus.message(), "HTTP 502");
    EXPECT_EQ(roadWithStatus.cause(), "http");
    // When the inner exception is an HttpException, its message and kind win over those of the
    // download, so the caller sees "connectionError" and not "transport".
    downloader->answer = []() -> RoadAnswer {
        throw RoadFailure("direct", "transport", std::nullopt, 0,
                          std::make_exception_ptr(HttpException(HttpFailureKind::connectionError, "refused")));
    };
    ApiException transportFailure = apiFailure(api.fetchSubscription("42", "auto"));
    EXPECT_EQ(transportFailure.message(), "refused");
    EXPECT_EQ(transportFailure.cause(), "connectionError");
    // With neither a status nor an inner exception, the kind serves both as the cause and as the
    // end of the message.
    downloader->answer = []() -> RoadAnswer { throw RoadFailure("primary", "too_slow", std::nullopt, 0); };
    ApiException slow = apiFailure(api.fetchSubscription("42", "auto"));
    EXPECT_EQ(slow.message(), "config download too_slow");
    EXPECT_EQ(slow.cause(), "too_slow");
    EXPECT_EQ(built, 1);
}

}  // namespace
}  // namespace vx
