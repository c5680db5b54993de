// The HTTP client against the stand-in backend over HTTPS on loopback.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QNetworkReply>

#include <mutex>
#include <string>
#include <vector>

#include "app/http/http_client.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/backend_world.h"
#include "tests/support/eventually.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::BackendWorld;

// Between polls: the network works in real time and reports through the event loop, also while a
// test's virtual clock stands still.
void processEvents() { QCoreApplication::processEvents(); }

// The time-out tests rely on these values: the 8 seconds reappear as "8000 ms" in an expected
// message, and the 12 seconds are what a request with its own limit overrides.
HttpOptions optionsFor(const std::string& origin) {
    HttpOptions options;
    options.baseUrl = QUrl(QString::fromStdString(origin));
    options.connectTimeout = std::chrono::seconds(8);
    options.receiveTimeout = std::chrono::seconds(12);
    options.headers.set("User-Agent", "test-agent");
    return options;
}

// Runs a request that is expected to fail and returns its exception for inspection. If the request
// succeeds, the logic_error fails the test; exceptions of other types pass through unchanged.
HttpException failureOf(QCoro::Task<HttpResponse>&& task) {
    try {
        syncWait(std::move(task));
    } catch (const HttpException& error) {
        return error;
    }
    throw std::logic_error("the request did not fail");
}

// The same for tests on virtual time. Handing the clock to syncWait lets it move, which is what
// makes a time-out come due.
HttpException failureOf(VirtualClock& clock, QCoro::Task<HttpResponse>&& task) {
    try {
        syncWait(clock, std::move(task));
    } catch (const HttpException& error) {
        return error;
    }
    throw std::logic_error("the request did not fail");
}

// The order of the members matters: the world is built from the clock and the client from the
// world's transport and origin. They are destroyed in reverse, so the client goes first.
class HttpClientTest : public ::testing::Test {
protected:
    std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    BackendWorld world{clock};
    HttpClient client{world.transport.http, optionsFor(world.main.origin())};
};

TEST_F(HttpClientTest, SendsBaseHeadersQueryAndBodyAndReadsTheAnswer) {
    world.main.expect("POST", "/api/echo", {201, R"({"ok":true})", "application/json", {{"X-Answer", "yes"}}});
    HttpRequest request;
    request.query = {{"mode", "gaming"}, {"device_class", "normal"}};
    request.headers.set("Content-Type", "application/json");
    request.body = R"({"code":"1"})";
    const HttpResponse response = syncWait(client.post("/api/echo", request));

    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Sent as X-Answer and read in lower case, so this also pins that header names are matched
    // without regard to case.
    EXPECT_EQ(response.headers.get("x-answer"), "yes");
    const auto seen = world.main.requests().at(0);
    EXPECT_EQ(seen.header("User-Agent"), "test-agent");
    EXPECT_EQ(seen.queryValue("mode"), "gaming");
    EXPECT_EQ(seen.queryValue("device_class"), "normal");
    EXPECT_EQ(seen.body, R"({"code":"1"})");
}

// The same 404 is tried under both status checks. By default it becomes an exception that still
// carries the status and body, and with acceptEveryStatus it is returned as an ordinary response.
TEST_F(HttpClientTest, StatusCheckDecidesWhatFails) {
    world.main.expect("GET", "/a", {404, "missing", "text/plain", {}});
    world.main.expect("GET", "/b", {404, "missing", "text/plain", {}});

    const HttpException refused = failureOf(client.get("/a"));
    EXPECT_EQ(refused.kind(), HttpFailureKind::badResponse);
    ASSERT_TRUE(refused.response());
    EXPECT_EQ(refused.response()->statusCode, 404);
    EXPECT_EQ(refused.response()->body, "missing");

    HttpRequest accepting;
    accepting.validateStatus = acceptEveryStatus;
    EXPECT_EQ(syncWait(client.get("/b", accepting)).statusCode, 404);
}

TEST_F(HttpClientTest, InterceptorsSeeEveryStepInOrder) {
    // Writes each step into a log shared by both recorders. The log is held by plain pointer, so
    // it must outlive the last request made through the client.
    struct Recorder : HttpInterceptor {
        std::vector<std::string>* log;
        std::string name;
        Recorder(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
        QCoro::Task<> onRequest(HttpRequest& request) override {
            log->push_back(name + " request " + request.url.path().toStdString());
            // Changes the request in place, and the header checks at the end of the test confirm
            // that the change reaches the server.
            request.headers.set("X-" + name, "1");
            co_return;
        }
        QCoro::Task<> onResponse(HttpResponse& response) override {
            log->push_back(name + " response " + std::to_string(response.statusCode));
            co_return;
        }
        QCoro::Task<> onError(HttpException& error) override {
            log->push_back(name + " error " + std::string(httpFailureKindName(error.kind())));
            co_return;
        }
    };
    std::vector<std::string> log;
    client.addInterceptor(std::make_shared<Recorder>(&log, "first"));
    client.addInterceptor(std::make_shared<Recorder>(&log, "second"));
    world.main.expect("GET", "/ok", {200, "{}", "application/json", {}});
    world.main.expect("GET", "/bad", {500, "{}", "application/json", {}});

    syncWait(client.get("/ok"));
    failureOf(client.get("/bad"));

    // Interceptors run in the order they were added in every phase, responses and errors included.
    // A refused status passes through onResponse first and only then through onError, so the 500
    // appears in both.
    EXPECT_EQ(log, (std::vector<std::string>{"first request /ok", "second request /ok", "first response 200",
                                             "second response 200", "first request /bad", "second request /bad",
                                             "first response 500", "second response 500", "first error badResponse",
                                             "second error badResponse"}));
    EXPECT_EQ(world.main.requests().at(0).header("X-first"), "1");
    EXPECT_EQ(world.main.requests().at(0).header("X-second"), "1");
}

TEST_F(HttpClientTest, FollowsRedirectsItselfAndCanBeToldNotTo) {
    world.main.expect("GET", "/old", {302, "", "text/plain", {{"Location", "/new"}}});
    world.main.expect("GET", "/new", {200, "moved", "text/plain", {}});
    EXPECT_EQ(syncWait(client.get("/old")).body, "moved");

    world.main.expect("GET", "/old", {302, "", "text/plain", {{"Location", "/new"}}});
    HttpRequest manual;
    manual.followRedirects = false;
    // Needed because a redirect that is not followed is judged like any other status, and the
    // default check would turn the 302 into a badResponse failure.
    manual.validateStatus = acceptEveryStatus;
    const HttpResponse response = syncWait(client.get("/old", manual));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.headers.get("Location"), "/new");
}

TEST_F(HttpClientTest, ARedirectLoopEndsAfterTheLimit) {
    world.main.route("GET", "/loop", [](const sandbox::RecordedRequest&) {
        return sandbox::Answer{302, "", "text/plain", {{"Location", "/loop"}}};
    });
    HttpRequest request;
    request.maxRedirects = 3;
    const HttpException failure = failureOf(client.get("/loop", request));
    EXPECT_EQ(failure.kind(), HttpFailureKind::badResponse);
    EXPECT_EQ(failure.message(), "too many redirects");
    // The first request plus three permitted hops makes four. The fourth redirect is the one that
    // fails.
    EXPECT_EQ(world.main.requests().size(), 4u);
}

// Only a hop within the same origin is followed. Any other redirect is the answer itself: nothing
// the request carries (a code in its body) reaches another server, nothing it answers comes back.
TEST_F(HttpClientTest, ARedirectNeverLeavesItsOrigin) {
    sandbox::SandboxServer plain(test::testCertificates(), {.plain = true});
    // Shares host and port with the main server and differs only in the scheme, so a comparison of
    // host and port alone would take it for the same origin.
    const std::string plainOnSamePort = "http://" + world.main.host() + ":" + std::to_string(world.main.port());
    struct Case {
        std::string name;
        int status;
        std::string method;
        std::string target;
    };
    const std::vector<Case> cases = {
        {"another host", 302, "GET", world.foreign.origin() + "/landing"},
        {"another port", 301, "GET", world.direct.origin() + "/landing"},
        {"plain text elsewhere", 302, "GET", plain.origin() + "/landing"},
        {"plain text on the same port", 303, "GET", plainOnSamePort + "/landing"},
        {"a body to another host", 307, "POST", world.foreign.origin() + "/landing"},
        {"a body in plain text", 308, "POST", plain.origin() + "/landing"},
    };
    for (const Case& c : cases) {
        world.main.expect(c.method, "/start", {c.status, "", "text/plain", {{"Location", c.target}}});
        HttpRequest request;
        request.method = c.method;
        request.path = "/start";
        // Gives the POST rows something that must not travel along. 307 and 308 matter here
        // because they ask the client to repeat the method and the body at the new address.
        if (c.method == "POST") request.body = R"({"code":"123456"})";
        const HttpException failure = failureOf(client.fetch(request));
        EXPECT_EQ(failure.kind(), HttpFailureKind::badResponse) << c.name;
        ASSERT_TRUE(failure.response()) << c.name;
        EXPECT_EQ(failure.response()->statusCode, c.status) << c.name;
        // The caller gets the target in the Location header and can decide about it, although the
        // client did not go there.
        EXPECT_EQ(failure.response()->headers.get("Location"), c.target) << c.name;
    }
    // The failures alone would not prove that nothing was sent, so the servers that were pointed
    // to are checked for requests as well.
    EXPECT_TRUE(world.foreign.requests().empty());
    EXPECT_TRUE(world.direct.requests().empty());
    EXPECT_TRUE(plain.requests().empty());
}

// Whatever the status line said, a body that breaks off or cannot be inflated is no answer.
TEST_F(HttpClientTest, ATransferThatBreaksAfterTheStatusLineFails) {
    struct Case {
        std::string name;
        sandbox::Answer answer;
    };
    const std::vector<Case> cases = {
        {"cut short", {200, R"({"ok":true,"pad":"ab)", "application/json", {}, false, 200}},
        {"cut short after a refusing status", {404, R"({"error":"missing","pad)", "application/json", {}, false, 200}},
        {"not inflatable", {200, "this is no gzip stream", "application/octet-stream", {{"Content-Encoding", "gzip"}}}},
    };
    for (const Case& c : cases) {
        world.main.expect("GET", "/broken", c.answer);
        HttpRequest request;
        // Takes the status check out of play, so the failure can only come from the transfer.
        request.validateStatus = acceptEveryStatus;
        const HttpException failure = failureOf(client.get("/broken", request));
        EXPECT_EQ(failure.kind(), HttpFailureKind::connectionError) << c.name;
        EXPECT_FALSE(failure.message().empty()) << c.name;
        // With no response attached, a caller cannot mistake the part that did arrive for an
        // answer.
        EXPECT_FALSE(failure.response()) << c.name;
    }
}

// What is left is a zlib stream, which is what the HTTP content encoding "deflate" means.
QByteArray deflated(const QByteArray& data) { return qCompress(data).mid(4); }  // without Qt's length prefix

// The limit counts what the caller would get, inflated, and stops the transfer once it is passed.
TEST_F(HttpClientTest, ABodyOverTheLimitFails) {
    const QByteArray megabyte(1024 * 1024, 'x');
    struct Case {
        std::string name;
        sandbox::Answer answer;
        std::int64_t limit;
        bool refused;
    };
    // The limit is inclusive: 5000 bytes pass at 5000 and fail at 4999. The last body is 1048576
    // equal bytes, which compress to far less than 100000, so it can break the limit only if the
    // inflated bytes are counted.
    const std::vector<Case> cases = {
        {"announced longer", {200, std::string(5000, 'a'), "application/octet-stream", {}}, 4999, true},
        {"exactly the limit", {200, std::string(5000, 'a'), "application/octet-stream", {}}, 5000, false},
        {"longer once inflated",
         {200, deflated(megabyte).toStdString(), "application/octet-stream", {{"Content-Encoding", "deflate"}}},
         100000,
         true},
    };
    for (const Case& c : cases) {
        world.main.expect("GET", "/big", c.answer);
        HttpRequest request;
        request.maxResponseBytes = c.limit;
        if (!c.refused) {
            // Comparing with the limit works because the accepted row has a body of exactly that
            // size. A new accepted row with a shorter body would need its own expected size.
            EXPECT_EQ(syncWait(client.get("/big", request)).body.size(), static_cast<std::size_t>(c.limit)) << c.name;
            continue;
        }
        const HttpException failure = failureOf(client.get("/big", request));
        EXPECT_EQ(failure.kind(), HttpFailureKind::badResponse) << c.name;
        EXPECT_EQ(failure.message(), "the answer is longer than " + std::to_string(c.limit) + " bytes") << c.name;
        EXPECT_FALSE(failure.response()) << c.name;
    }
}

// A connection that cannot be made is told apart from one that is merely too slow, which
// AConnectionThatNeverComesUpTimesOut expects as connectionTimeout.
TEST_F(HttpClientTest, NoAnswerIsAConnectionError) {
    const test::ClosedLoopbackPort nothing;
    HttpClient closed(world.transport.http, optionsFor("https://127.0.0.1:" + std::to_string(nothing.port())));
    const HttpException failure = failureOf(closed.get("/api/client/version"));
    EXPECT_EQ(failure.kind(), HttpFailureKind::connectionError);
    EXPECT_FALSE(failure.message().empty());
    EXPECT_FALSE(failure.response());
}

TEST_F(HttpClientTest, ACertificateFromAnotherAuthorityIsRefused) {
    // Generated separately from the certificates the other servers use, so the client's transport
    // has no reason to accept the authority behind it.
    const auto strangers = sandbox::TestCertificates::generate();
    sandbox::SandboxServer impostor(strangers);
    HttpClient toImpostor(world.transport.http, optionsFor(impostor.origin()));
    const HttpException failure = failureOf(toImpostor.get("/api/client/version"));
    EXPECT_EQ(failure.kind(), HttpFailureKind::badCertificate);
    // The refusal has to come during the handshake, before any part of the request is sent.
    EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(HttpClientTest, CancellingBeforeOrDuringTheTransferFailsWithCancel) {
    CancellationSource early;
    early.cancel();
    HttpRequest request;
    request.cancelToken = early.token();
    EXPECT_EQ(failureOf(client.get("/never", request)).kind(), HttpFailureKind::cancel);
    // A token cancelled beforehand stops the request before it reaches the network.
    EXPECT_TRUE(world.main.requests().empty());

    world.main.expect("GET", "/held", {200, "", "text/plain", {}, true});
    CancellationSource during;
    HttpRequest held;
    held.cancelToken = during.token();
    auto pending = client.get("/held", held);
    // Waits until the server has recorded the request, so that the cancellation falls into a
    // running transfer and not before its start.
    ASSERT_TRUE(test::eventually([&] { return !world.main.requests().empty(); }, 30s, processEvents));
    during.cancel();
    EXPECT_EQ(failureOf(std::move(pending)).kind(), HttpFailureKind::cancel);
}

// What Qt warns about while it lives.
class QtWarnings {
public:
    // Installing a handler returns the one it replaces, which the destructor puts back. The list
    // of messages is shared by all objects of this class and cleared here, so only one should be
    // alive at a time.
    QtWarnings() : _previous(qInstallMessageHandler(&QtWarnings::take)) { _seen().clear(); }
    ~QtWarnings() { qInstallMessageHandler(_previous); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;
    // Returns a copy made under the lock, so the caller can go through it while further messages
    // arrive.
    std::vector<std::string> all() const {
        const std::lock_guard<std::mutex> hold(_guard());
        return _seen();
    }

private:
    // Static because Qt takes a plain function pointer and passes no object along. Messages of
    // every severity are recorded and none is handed on to the previous handler. The lock is
    // needed as Qt may call this from any thread.
    static void take(QtMsgType, const QMessageLogContext&, const QString& message) {
        const std::lock_guard<std::mutex> hold(_guard());
        _seen().push_back(message.toStdString());
    }
    // A local static, because take has no object whose member it could use.
    static std::vector<std::string>& _seen() {
        static std::vector<std::string> seen;
        return seen;
    }
    static std::mutex& _guard() {
        static std::mutex guard;
        return guard;
    }
    QtMessageHandler _previous;
};

// A transfer told to stop once Qt has ended it with an error, before its finish has come (as when
// another answer of the same moment drops the session): Qt ends the reply, once, and the caller
// still hears that it was cancelled.
TEST_F(HttpClientTest, AReplyThatFailedIsNotEndedASecondTime) {
    world.main.expect("GET", "/gone", {404, R"({"error":"missing"})", "application/json", {}});
    // Has to be in place before the request starts and stay until the check at the end, or a
    // warning in between would be missed.
    const QtWarnings warnings;
    CancellationSource stop;
    HttpRequest request;
    request.cancelToken = stop.token();
    auto pending = client.get("/gone", request);
    // The client exposes no reply, so it is looked up among the children of the network manager.
    // It already exists because a QCoro task runs up to its first suspension when it is called.
    const QList<QNetworkReply*> replies = world.transport.http->network().findChildren<QNetworkReply*>();
    ASSERT_EQ(replies.size(), 1);
    // Cancels from inside Qt's own error signal, which a 404 raises before the reply reports that
    // it has finished. That puts the cancellation exactly between the two.
    QObject::connect(replies.front(), &QNetworkReply::errorOccurred, [&stop] { stop.cancel(); });
    EXPECT_EQ(failureOf(std::move(pending)).kind(), HttpFailureKind::cancel);
    EXPECT_EQ(world.main.requests().size(), 1u);
    // Qt prints this phrase when a reply is given an error a second time. Other warnings are left
    // alone.
    for (const std::string& warning : warnings.all()) {
        EXPECT_EQ(warning.find("must only be called once"), std::string::npos) << warning;
    }
}

TEST_F(HttpClientTest, ShutdownEndsEveryTransferInFlightAndRefusesLaterOnes) {
    world.main.expect("GET", "/held", {200, "", "text/plain", {}, true});
    world.main.expect("GET", "/held", {200, "", "text/plain", {}, true});
    // An entry stays empty unless its request failed with an HttpException, so a success would
    // show as a missing kind.
    std::vector<std::optional<HttpFailureKind>> ended(2);
    bool finished[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value because the callback runs after the loop has moved on.
        // The rest is captured by reference and must live until both transfers have ended.
        detail::forwardOutcome(client.get("/held"), [&, i](Outcome<HttpResponse>&& outcome) {
            finished[i] = true;
            try {
                // Throws the failure if the request ended in one, which is how the kind is
                // obtained.
                outcome.take();
            } catch (const HttpException& error) {
                ended[i] = error.kind();
            }
        });
    }
    // Both requests must have reached the server first, so that shutdown meets transfers in flight
    // and not ones still being set up.
    ASSERT_TRUE(test::eventually([&] { return world.main.requests().size() == 2; }, 30s, processEvents));
    ASSERT_EQ(world.transport.http->transfersInFlight(), 2u);

    world.transport.http->shutdown();
    // Both coroutines have ended by the time shutdown returns; nobody pumped the loop for them.
    EXPECT_TRUE(finished[0] && finished[1]);
    EXPECT_EQ(ended[0], HttpFailureKind::cancel);
    EXPECT_EQ(ended[1], HttpFailureKind::cancel);
    EXPECT_EQ(world.transport.http->transfersInFlight(), 0u);
    EXPECT_TRUE(world.transport.http->isShutDown());

    const HttpException later = failureOf(client.get("/held"));
    EXPECT_EQ(later.kind(), HttpFailureKind::cancel);
    // Still two requests, so the one made after the shutdown was refused without touching the
    // network.
    EXPECT_EQ(world.main.requests().size(), 2u);
    world.transport.http->shutdown();  // a second call changes nothing
}

// Time-outs run on the injected clock. The virtual clock jumps to the next deadline whenever the
// event loop is idle, so each test first lets the real network reach the phase it is about.
TEST(HttpClientTimeouts, AConnectionThatNeverComesUpTimesOut) {
    auto clock = std::make_shared<VirtualClock>();
    test::SilentListener silent;
    HttpClient client(test::testHttpEnvironment(clock), optionsFor("https://127.0.0.1:" + std::to_string(silent.port())));
    // Taken before the request starts, so that the difference at the end is exactly the time-out
    // and nothing before it is left out.
    const auto started = clock->monotonicNow();
    auto pending = client.get("/api/client/version");
    // Waits in real time for the connection attempt to arrive. Virtual time stands still until
    // failureOf receives the clock.
    ASSERT_TRUE(silent.awaitClient());
    const HttpException failure = failureOf(*clock, std::move(pending));
    EXPECT_EQ(failure.kind(), HttpFailureKind::connectionTimeout);
    EXPECT_EQ(failure.message(), "the connection was not up within 8000 ms");
    // Equality is possible because virtual time jumps straight to the deadline, with no delay from
    // the machine.
    EXPECT_EQ(clock->monotonicNow() - started, std::chrono::seconds(8));
}

TEST(HttpClientTimeouts, AnAnswerThatNeverComesTimesOutPerRequest) {
    auto clock = std::make_shared<VirtualClock>();
    BackendWorld world(clock);
    world.main.expect("GET", "/slow", {200, "", "text/plain", {}, true});
    HttpClient client(world.transport.http, optionsFor(world.main.origin()));
    HttpRequest request;
    // Shorter than the client's 12 seconds. Both the message and the elapsed time would show 12 if
    // the setting of the request were ignored.
    request.receiveTimeout = std::chrono::seconds(6);
    const auto started = clock->monotonicNow();
    auto pending = client.get("/slow", request);
    // The request has to be at the server before virtual time moves. Otherwise the clock could
    // jump to the 8 second connection deadline and the test would see connectionTimeout instead.
    ASSERT_TRUE(test::eventually([&] { return !world.main.requests().empty(); }, 30s, processEvents));
    const HttpException failure = failureOf(*clock, std::move(pending));
    EXPECT_EQ(failure.kind(), HttpFailureKind::receiveTimeout);
    EXPECT_EQ(failure.message(), "no data arrived for 6000 ms");
    EXPECT_EQ(clock->monotonicNow() - started, std::chrono::seconds(6));
}

}  // namespace
}  // namespace vx
