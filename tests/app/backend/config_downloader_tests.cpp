/*
 * Tests how a download is tried over two roads, a primary and a direct one, and which answer or
 * failure comes out. In the scripted tests each road plays a list of waits, bytes and failures,
 * and both share one virtual clock, so the 3.5 s hedge and the 15 s budget of a road can be
 * checked to the millisecond. Download wires clock, roads, log capture and downloader together;
 * its run drives one download to an Outcome, after which the tests read send counts, cancel flags
 * and log lines. The last test goes through the backend client over loopback on the real clock
 * instead.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/backend/api_client.h"
#include "app/backend/config_downloader.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/time/virtual_clock.h"
#include "tests/support/backend_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// What one road does, on the virtual clock from the moment it is asked.
struct RoadScript {
    std::optional<Ms> headersAfter = 0ms;  // none: no answer ever comes
    bool transportFailure = false;         // fails instead of answering headers
    std::optional<int> status = 200;
    struct Chunk {
        Ms after;
        std::string text;
    };
    // Handed out one per next() call. A wait starts when its chunk is asked for, so the waits add
    // up: nine chunks of 2 s each end at 18 s.
    std::vector<Chunk> chunks;
    bool breaksAfterChunks = false;
};

// Designated initialisers must follow the order of the fields in RoadScript, so reordering them
// there breaks these helpers. The body is one chunk without a wait of its own: it arrives at the
// same virtual instant as the headers.
RoadScript answers(Ms after, int status, std::string body) {
    return {.headersAfter = after, .status = status, .chunks = {{0ms, std::move(body)}}};
}
// The failure is thrown from send before there is a response, so it is reported with no status and
// no bytes.
RoadScript failsAfter(Ms after) { return {.headersAfter = after, .transportFailure = true}; }
// A missing answer time becomes an hour's wait in send, far beyond the 15 s budget, so it is the
// cancellation that ends such a road.
RoadScript silent() { return {.headersAfter = std::nullopt}; }

// A road that plays its script and honours its token: a cancelled wait ends as a cancellation.
class ScriptedRoad final : public RoadTransport {
public:
    ScriptedRoad(std::shared_ptr<VirtualClock> clock, RoadScript script)
        : _clock(std::move(clock)), _script(std::move(script)) {}

    int sends = 0;
    bool cancelled = false;

    // Cancellation is looked at before the scripted failure, so a road stopped during its wait
    // ends as cancelled even if it was going to fail anyway. The token is kept in the road because
    // the body goes on using it after send has returned.
    QCoro::Task<RoadResponse> send(RoadRequest request) override {
        ++sends;
        _token = request.token;
        const Ms wait = _script.headersAfter.value_or(Ms(std::chrono::hours(1)));
        if (!co_await _clock->sleep(wait, _token)) cancel();
        if (_script.transportFailure) throw HttpException(HttpFailureKind::connectionError, "connection refused");
        co_return RoadResponse{_script.status, {}, std::make_shared<Body>(this)};
    }

private:
    struct Body final : RoadBody {
        explicit Body(ScriptedRoad* road) : _road(road) {}
        // Yields one chunk per call; after the last one it either throws, for a broken stream, or
        // returns nullopt as the normal end.
        QCoro::Task<std::optional<std::string>> next() override {
            ScriptedRoad* road = _road;
            const RoadScript& script = road->_script;
            if (_index == script.chunks.size()) {
                if (script.breaksAfterChunks) throw HttpException(HttpFailureKind::connectionError, "reset");
                co_return std::nullopt;
            }
            // The chunk is copied and the index moved on before the wait, so what is returned
            // after the suspension does not depend on the script's vector.
            const RoadScript::Chunk chunk = script.chunks[_index++];
            if (!co_await road->_clock->sleep(chunk.after, road->_token)) road->cancel();
            co_return chunk.text;
        }
        // A plain pointer, so a body must not outlive its road. Download holds both roads for the
        // whole run.
        ScriptedRoad* _road;
        std::size_t _index = 0;
    };

    // Sets the flag the tests read, then throws. It cannot return, so the code after a failed
    // sleep runs only when the wait was completed.
    [[noreturn]] void cancel() {
        cancelled = true;
        throw HttpException(HttpFailureKind::cancel, "cancelled");
    }

    std::shared_ptr<VirtualClock> _clock;
    RoadScript _script;
    CancellationToken _token;
};

struct Download {
    Download(RoadScript primaryScript, RoadScript directScript, std::optional<std::string> forced = std::nullopt)
        : primary(std::make_shared<ScriptedRoad>(clock, std::move(primaryScript))),
          direct(std::make_shared<ScriptedRoad>(clock, std::move(directScript))),
          downloader({"primary", primary}, {"direct", direct}, clock, [forced] { return forced; }) {}

    // settle turns a thrown failure into an Outcome, so a failed download comes back as a value
    // the tests can inspect. syncWait is given the clock because nothing else moves virtual time
    // before the result is there.
    Outcome<RoadAnswer> run() {
        Outcome<RoadAnswer> outcome = syncWait(*clock, settle(downloader.get("/api/vpn/smart/singbox-sub/42", {}, {})));
        clock->advance(1h);  // lets the abandoned road end
        return outcome;
    }
    // The text stops before the ending " - starting direct", so it matches whatever follows the
    // hedge time.
    bool hedgeLogged() const { return log.contains("[config_ingress.v1] primary not finished after 3500ms"); }

    // Members are built in this order, whatever the initialiser list says: the clock must precede
    // the roads and the downloader that receive it, and both roads must precede the downloader.
    // The log capture comes first, so it exists before the others and is destroyed after them.
    LogCapture log;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<ScriptedRoad> primary;
    std::shared_ptr<ScriptedRoad> direct;
    ConfigDownloader downloader;
};

// take throws the stored failure. Only RoadFailure is caught, so another exception type fails the
// test instead of passing as text; an outcome with an answer gives a fixed text that matches no
// expected failure.
std::string failureText(Outcome<RoadAnswer>& outcome) {
    try {
        outcome.take();
    } catch (const RoadFailure& failure) {
        return failure.what();
    }
    return "no RoadFailure";
}

TEST(ConfigDownloader, TheFirstUsableAnswerWinsAndTheOtherRoadIsCancelled) {
    struct Row {
        std::string name;
        RoadScript primary;
        RoadScript direct;
        std::string answeredBody;
        int status;
        // Counted from the start of the download, not of the road that answered: primary failing
        // at 1000ms and direct needing another 1000ms give 2000ms.
        Ms elapsed;
        bool directAsked;
        // Separate from directAsked: if primary fails at 1000ms and direct needs 4000ms, the
        // 3500ms mark passes with direct already running. The line is logged, yet direct is not
        // sent again.
        bool hedgeLogged;
        bool primaryCancelled = false;
    };
    // In the hedge row direct starts at 3500ms and answers at 4500ms, while primary would have
    // needed 9000ms. The last row shows that a 404 can win too when its JSON carries a text under
    // error.
    const std::vector<Row> rows = {
        {"primary answers early", answers(1000ms, 200, R"({"road":"primary"})"), answers(0ms, 200, "{}"),
         R"({"road":"primary"})", 200, 1000ms, false, false},
        {"primary fails early: direct at once", failsAfter(1000ms), answers(1000ms, 200, R"({"road":"direct"})"),
         R"({"road":"direct"})", 200, 2000ms, true, false},
        {"direct still running when the hedge fires", failsAfter(1000ms), answers(4000ms, 200, R"({"road":"direct"})"),
         R"({"road":"direct"})", 200, 5000ms, true, true},
        {"hedge after 3.5 s", answers(9000ms, 200, R"({"road":"primary"})"), answers(1000ms, 200, R"({"road":"direct"})"),
         R"({"road":"direct"})", 200, 4500ms, true, true, true},
        {"a backend verdict is an answer", answers(500ms, 404, R"({"error":"no_subscription"})"), silent(),
         R"({"error":"no_subscription"})", 404, 500ms, false, false},
    };
    for (const Row& row : rows) {
        Download d(row.primary, row.direct);
        Outcome<RoadAnswer> outcome = d.run();
        // The test must stop here on a failure, since take would throw below. The message is built
        // only when the assertion fails.
        ASSERT_FALSE(outcome.failed()) << row.name << ": " << failureText(outcome);
        const RoadAnswer answer = outcome.take();
        EXPECT_EQ(answer.body, row.answeredBody) << row.name;
        EXPECT_EQ(answer.status, row.status) << row.name;
        EXPECT_EQ(std::chrono::duration_cast<Ms>(answer.elapsed), row.elapsed) << row.name;
        EXPECT_EQ(d.direct->sends, row.directAsked ? 1 : 0) << row.name << ": a road starts once at most";
        EXPECT_EQ(d.hedgeLogged(), row.hedgeLogged) << row.name;
        EXPECT_EQ(d.primary->sends, 1) << row.name;
        EXPECT_EQ(d.primary->cancelled, row.primaryCancelled) << row.name << ": the slower road is cancelled";
    }
}

// A failure with an HTTP status is preferred, whichever road it came from and whether it came
// first or second. Where neither road has a status, these rows expect primary's failure.
TEST(ConfigDownloader, WhenEveryRoadFailsTheFailureThatReachedTheBackendIsReported) {
    struct Row {
        std::string name;
        RoadScript primary;
        RoadScript direct;
        // The status is null when the body did not end, even though a 200 had come with the
        // headers; bytes counts what had arrived until then.
        std::string failure;
    };
    // The slow body keeps its gaps at 2 s, under the 3 s pause that counts as stalled, so the 15 s
    // budget ends it: seven one-byte chunks are in by 14 s and the eighth would come at 16 s. The
    // nested body has 5 + 100 + 100 + 1 = 206 bytes. In the malformed one, 0xC3 opens a two-byte
    // sequence that 0x28 cannot continue.
    const std::vector<Row> rows = {
        {"both time out", silent(), silent(), "RoadFailure(primary, too_slow, status=null, bytes=0)"},
        {"502 text beats a transport failure", answers(1000ms, 502, "Bad Gateway"), failsAfter(0ms),
         "RoadFailure(primary, http, status=502, bytes=11)"},
        {"the later failure with a status wins", failsAfter(0ms), answers(0ms, 503, "busy"),
         "RoadFailure(direct, http, status=503, bytes=4)"},
        {"404 with an HTML body", answers(0ms, 404, "<html></html>"), failsAfter(0ms),
         "RoadFailure(primary, http, status=404, bytes=13)"},
        {"403 whose error is no text", answers(0ms, 403, R"({"error":7})"), failsAfter(0ms),
         "RoadFailure(primary, http, status=403, bytes=11)"},
        {"200 with a JSON list", answers(0ms, 200, "[1]"), failsAfter(0ms),
         "RoadFailure(primary, not_json, status=200, bytes=3)"},
        {"200 with an empty body", answers(0ms, 200, ""), failsAfter(0ms),
         "RoadFailure(primary, not_json, status=200, bytes=0)"},
        {"an object nested deeper than any answer", answers(0ms, 200, "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}"),
         failsAfter(0ms), "RoadFailure(primary, not_json, status=200, bytes=206)"},
        {"malformed UTF-8", answers(0ms, 200, "{\"a\":\"\xC3\x28\"}"), failsAfter(0ms),
         "RoadFailure(primary, not_json, status=200, bytes=10)"},
        {"a 3 s pause inside the body",
         {.chunks = {{0ms, "{\"outb"}, {3000ms, "ounds\":[]}"}}}, failsAfter(0ms),
         "RoadFailure(primary, stalled, status=null, bytes=6)"},
        {"a body slower than the road's 15 s",
         {.chunks = {{2000ms, "{"}, {2000ms, " "}, {2000ms, " "}, {2000ms, " "}, {2000ms, " "}, {2000ms, " "},
                     {2000ms, " "}, {2000ms, " "}, {2000ms, "}"}}},
         silent(), "RoadFailure(primary, too_slow, status=null, bytes=7)"},
        {"a stream that breaks", {.chunks = {{0ms, "{"}}, .breaksAfterChunks = true}, failsAfter(0ms),
         "RoadFailure(primary, transport, status=null, bytes=1)"},
    };
    for (const Row& row : rows) {
        Download d(row.primary, row.direct);
        Outcome<RoadAnswer> outcome = d.run();
        EXPECT_EQ(failureText(outcome), row.failure) << row.name;
    }
}

// Direct gets a full budget from its own late start: 3500ms + 15000ms = 18500ms, as the logged
// times run from the start of the download.
TEST(ConfigDownloader, BothTimeOutOnTheRoadBudgetWithTheHedgeInBetween) {
    Download d(silent(), silent());
    Outcome<RoadAnswer> outcome = syncWait(*d.clock, settle(d.downloader.get("/p", {}, {})));
    d.clock->advance(1h);
    EXPECT_TRUE(outcome.failed());
    const std::vector<std::string> expected = {
        "[config_ingress.v1] primary not finished after 3500ms - starting direct",
        "[config_ingress.v1] primary failed: too_slow status=null bytes=0 after 15000ms",
        "[config_ingress.v1] direct failed: too_slow status=null bytes=0 after 18500ms",
    };
    // Compares the whole capture, so an extra line or another order fails as well.
    EXPECT_EQ(d.log.lines(), expected);
    EXPECT_TRUE(d.primary->cancelled);
    EXPECT_TRUE(d.direct->cancelled);
}

TEST(ConfigDownloader, TheAnswerLineNamesEarlierFailuresAndCountsCharacters) {
    // The body has 14 bytes: 8 of ASCII, 2 for U+0416 and 4 for U+1F600. In UTF-16 units that is 8
    // + 1 + 2 = 11, the count in the log line; code points would give 10.
    Download d(failsAfter(200ms), answers(300ms, 200, "{\"n\":\"\xD0\x96\xF0\x9F\x98\x80\"}"));
    Outcome<RoadAnswer> outcome = d.run();
    ASSERT_FALSE(outcome.failed());
    EXPECT_TRUE(d.log.contains("[config_ingress.v1] primary failed: transport status=null bytes=0 after 200ms"));
    EXPECT_TRUE(d.log.contains("[config_ingress.v1] direct answered HTTP 200 in 500ms (11 chars); earlier failures: "
                               "primary:transport"));
}

TEST(ConfigDownloader, ARoadOverrideAsksOnlyThatRoadWithoutHedge) {
    for (const std::string forced : {"direct", "primary"}) {
        // Both answers take 8000ms, well past the 3500ms hedge, so a hedge left on would show as a
        // second send and a log line.
        Download d(answers(8000ms, 200, R"({"road":"primary"})"), answers(8000ms, 200, R"({"road":"direct"})"), forced);
        Outcome<RoadAnswer> outcome = d.run();
        ASSERT_FALSE(outcome.failed()) << forced;
        EXPECT_EQ(outcome.take().body, R"({"road":")" + forced + "\"}");
        EXPECT_EQ(d.primary->sends, forced == "primary" ? 1 : 0);
        EXPECT_EQ(d.direct->sends, forced == "direct" ? 1 : 0);
        EXPECT_FALSE(d.log.contains("not finished after"));
    }
    // Direct would answer at once, so any fallback after primary's failure would turn this into a
    // success.
    Download only(failsAfter(0ms), answers(0ms, 200, "{}"), "primary");
    Outcome<RoadAnswer> failed = only.run();
    EXPECT_EQ(failureText(failed), "RoadFailure(primary, transport, status=null, bytes=0)") << "one road, no second";
    EXPECT_EQ(only.direct->sends, 0);
}

// The backend client's own downloader over loopback: a redirect is an answer of its road (never
// followed, so the foreign host sees nothing), which sends the download to the direct road at once.
TEST(ConfigDownloader, TheBackendClientsRoadsFollowNoRedirect) {
    // Real sockets do not follow virtual time, so this test runs on the real clock and checks no
    // durations.
    const auto clock = std::make_shared<RealClock>();
    BackendWorld world(clock);
    ApiClient api(world.transport, world.bearer, configDownloaderFactory(clock, [] { return std::nullopt; }));
    api.setSession("session-1");
    const std::string path = "/api/vpn/smart/singbox-sub/42";
    world.main.expect("GET", path,
                      {302, "", "text/plain", {{"Location", world.foreign.origin() + path}}});
    world.direct.expect("GET", path,
                        {200, R"({"outbounds":[{"type":"vless","tag":"direct-node"}]})", "application/json",
                         {{"X-Veltrix-Profile-Id", "p-9"}}});
    LogCapture log;
    // The node comes from the outbound's tag and the profile id from a response header, so the
    // winning road's headers must reach the result along with its body.
    const SubscriptionConfig config = syncWait(api.fetchSubscription("42", "vorn"));
    EXPECT_EQ(config.node, "direct-node");
    EXPECT_EQ(config.serverProfileId, "p-9");
    EXPECT_TRUE(log.contains("[config_ingress.v1] primary failed: http status=302 bytes=0"));
    // The request to direct must still carry the mode argument and the session's bearer token, so
    // that changing roads loses neither.
    const std::vector<sandbox::RecordedRequest> seen = world.direct.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].queryValue("mode"), "vorn");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer session-1");
}

}  // namespace
}  // namespace vx::test
