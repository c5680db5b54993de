/*
 * Connects through the subscription path and checks which configuration carries the tunnel, what
 * is stored afterwards and what the user is told on failure. A test scripts the download replies,
 * sets the mode and then reads the state, the log lines, the stored settings and the core host's
 * record. Replies have to be queued before the connect that uses them, because an empty queue acts
 * as a backend that gives no answer. All waiting happens on a virtual clock, so time bounds of
 * many seconds are crossed without real delay, and a late answer arrives only when a test lets
 * more time pass. Table tests build a new world per row, since stored copies, flags and call
 * counts would otherwise leak into the next one.
 */
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/backend/api_exception.h"
#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/connection/probes/native_panic_scan.h"
#include "app/connection/state/connect_failure_texts.h"
#include "app/connection/subscription/subscription_connect.h"
#include "app/connection/subscription/subscription_texts.h"
#include "app/core_client/vpn_core.h"
#include "app/foundation/json/json.h"
#include "app/settings/storage_providers.h"
#include "contract/core_channel.h"
#include "tests/support/connection_world.h"
#include "tests/support/temp_folder.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// The node name is both the tag of the proxy outbound and the route's `final`, so the route points
// at an outbound that exists and a test can tell by `state().node` which configuration was used.
// The name is pasted in unescaped and must not hold quotes or backslashes.
std::string subscriptionBody(const std::string& node) {
    return R"({"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"],"auto_route":true}],)"
           R"("outbounds":[{"type":"vless","tag":")" +
           node + R"(","server":"127.0.0.1","server_port":443},{"type":"direct","tag":"direct"}],)"
                  R"("route":{"final":")" +
           node + R"("}})";
}

// One scripted reply of the backend's subscription download.
struct Reply {
    // Virtual time from the call to its outcome, for a missing answer as well: a silent backend
    // fails only after this delay.
    Ms after = 0ms;
    std::optional<int> status = 200;  // none: no answer at all
    std::string body;
};
Reply answer(Ms after, const std::string& node) { return {after, 200, subscriptionBody(node)}; }
// The default body is deliberately no JSON. A test that depends on an error body, such as the 404
// naming `no_subscription`, passes its own.
Reply status(int code, std::string body = "oops") { return {0ms, code, std::move(body)}; }
Reply noAnswer(Ms after = 0ms) { return {after, std::nullopt, ""}; }

// The downloader under the real API client: each call takes the next reply, on the virtual clock.
class ScriptedDownloads final : public ConfigDownloadApi {
public:
    explicit ScriptedDownloads(std::shared_ptr<VirtualClock> clock) : _clock(std::move(clock)) {}

    std::deque<Reply> replies;
    std::vector<Clock::Duration> calledAt;  // since the first call
    std::vector<std::string> modes;

    // Time and mode are noted before the wait, so a request that is still open or later abandoned
    // is counted too. The checks on `calledAt` rely on this to tell a reused request from a second
    // one.
    QCoro::Task<RoadAnswer> get(std::string, HttpHeaders, std::vector<std::pair<std::string, std::string>> query) override {
        // The first call sets the origin, so the first entry is zero and later entries show the
        // retry pauses, whatever time the world spent before.
        if (calledAt.empty()) _first = _clock->monotonicNow();
        calledAt.push_back(_clock->monotonicNow() - _first);
        for (const auto& [name, value] : query) {
            if (name == "mode") modes.push_back(value);
        }
        // Copied before the pop, which destroys the queued reply. The coroutine needs its own copy
        // across the wait, when the queue may already have changed.
        const Reply reply = replies.empty() ? noAnswer() : replies.front();
        if (!replies.empty()) replies.pop_front();
        // The local pointer keeps the clock alive for as long as the coroutine waits on it. After
        // the wait only locals are used, no members.
        const std::shared_ptr<VirtualClock> clock = _clock;
        co_await clock->sleep(reply.after);
        // Only a missing status becomes an exception. Error codes such as 403 or 502 are returned
        // as ordinary answers, and judging them is left to the client above.
        if (!reply.status) throw RoadFailure("primary", "transport", std::nullopt, 0);
        co_return RoadAnswer{*reply.status, reply.body, {}, reply.after};
    }

private:
    std::shared_ptr<VirtualClock> _clock;
    std::chrono::steady_clock::time_point _first;
};

// A scripted proof; the crash scan is the real one, over the latest log the core host names.
class ScriptedGate final : public SubscriptionProofGate {
public:
    bool provenAnswer = true;
    // Empty until `subscriptionConnectProvider` is built, which fills it in. The crash scan needs
    // it to ask the host for its log path.
    std::shared_ptr<VpnCoreApi> core;
    std::vector<VpnMode> asked;

    QCoro::Task<bool> proven(VpnMode mode) override {
        asked.push_back(mode);
        co_return provenAnswer;
    }
    QCoro::Task<std::string> unprovenText() override { co_return std::string("Трафик через туннель не подтвердился."); }
    // The `vx::` prefix is required: an unqualified call would find this member of the same name
    // instead of the free function.
    QCoro::Task<bool> nativePanicInLastCoreLog() override { return vx::nativePanicInLastCoreLog(core); }
};

const std::string kRepositoryAssets = VX_PACKAGED_ASSETS;

// The connection world on a platform that runs the subscription path: the real controller, core
// client and API client over a scripted download, the packaged fallback and a scripted proof.
class SubscriptionWorld : public ConnectionWorld {
public:
    SubscriptionWorld() {
        auto& c = *container;
        // The client is handed a factory that ignores both HTTP clients it is offered, so
        // downloads go to the script instead of the network.
        c.overrideWith(apiClientProvider, [this](const ProviderRef& ref) {
            return std::make_shared<ApiClient>(
                ref.read(sessionTransportProvider), bearer,
                [this](std::shared_ptr<HttpClient>, std::shared_ptr<HttpClient>) -> std::unique_ptr<ConfigDownloadApi> {
                    // The API client takes sole ownership of its downloader, while the world has
                    // to keep reading the records. Each client therefore owns a thin forwarder,
                    // and all forwarders share the one queue in `downloads`.
                    struct Forward final : ConfigDownloadApi {
                        std::shared_ptr<ScriptedDownloads> to;
                        QCoro::Task<RoadAnswer> get(std::string p, HttpHeaders h,
                                                    std::vector<std::pair<std::string, std::string>> q) override {
                            return to->get(std::move(p), std::move(h), std::move(q));
                        }
                    };
                    auto forward = std::make_unique<Forward>();
                    forward->to = downloads;
                    return forward;
                });
        });
        c.overrideWith(subscriptionConnectProvider, [this](const ProviderRef& ref) {
            ProviderContainer& owner = ref.container();
            gate->core = ref.read(vpnCoreProvider);
            // `storage` and `fallback` look things up when called, not when built. A test can
            // therefore set `fallbackAsset` after the world exists, and an account changed in the
            // meantime is seen. `lifetime` is tied to `pathOwner`, so cancelling that ends the
            // path's pauses.
            return std::make_shared<SubscriptionConnect>(SubscriptionConnectServices{
                .clock = clock,
                .core = ref.read(vpnCoreProvider),
                .api = ref.read(apiClientProvider),
                .storage = [&owner] { return owner.future(userStorageProvider); },
                .fallback = std::make_shared<FallbackConfig>(
                    [this](std::string_view path) { return fallbackAsset ? *fallbackAsset : packagedAssetsIn(kRepositoryAssets)(path); },
                    clock),
                .gate = gate,
                .bearer = bearer,
                .liteMode = []() -> QCoro::Task<bool> { co_return false; },
                .lifetime = pathOwner.token(),
            });
        });
    }
    // Two hours is far beyond the longest scripted reply, 60 s. The clock has to move here, in the
    // destructor body, because `downloads` and `gate` are still alive at this point and the
    // resumed coroutines may need them.
    ~SubscriptionWorld() { clock->advance(2h); }  // abandoned fetches end

    // Writes through the real storage, so it has to run before a test sets `failWrites`. The
    // defaults are the account this world is signed in with and the mode that `VpnMode::vorn`
    // fetches; changing either one makes a copy that must not be used.
    void storeCopy(const std::string& node, const std::string& account = "424242", const std::string& mode = "vorn") {
        auto storage = run(container->future(userStorageProvider));
        const auto copy = SubscriptionConfig::fromSingBox(
            std::make_shared<const Json>(Json::parse(subscriptionBody(node))), mode, clock->utcNow());
        run(storage->subscription().writeFor(copy, account));
    }
    // Reads the raw setting, with no check of account or mode, so it also shows a copy the path
    // would refuse. The absent marker is returned before parsing because it is not JSON; "?" means
    // a stored copy without a node.
    std::string storedNode() {
        const std::string text = storedSetting("cached_sub");
        if (text == "<absent>") return text;
        return Json::parse(text).value("node", "?");
    }
    // Returns once the mode change is done, connected or not. A slow download may still be open
    // then and goes on when the clock is moved.
    void connect(VpnMode mode = VpnMode::vorn) { run(controller().setMode(mode)); }

    std::shared_ptr<ScriptedDownloads> downloads = std::make_shared<ScriptedDownloads>(clock);
    std::shared_ptr<ScriptedGate> gate = std::make_shared<ScriptedGate>();
    std::optional<std::string> fallbackAsset;  // none: the repository's packaged asset
    CancellationSource pathOwner;              // the path's lifetime
};

class SubscriptionPath : public ::testing::Test, protected SubscriptionWorld {};

// The automatic mode splits in two: the download and the stored copy carry `vorn`, whereas the
// state, the proof and `last_mode` keep `auto`. Storing `auto` with the copy would break its match
// with later `vorn` fetches.
TEST_F(SubscriptionPath, ALiveFetchConnectsAndIsStoredForItsAccountAndTheModeAfterTheProof) {
    downloads->replies = {answer(300ms, "live")};
    connect(VpnMode::auto_);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().mode, VpnMode::auto_);
    EXPECT_EQ(state().node, "live");
    EXPECT_EQ(downloads->modes, std::vector<std::string>{"vorn"}) << "auto is fetched as vorn";
    EXPECT_EQ(gate->asked, std::vector<VpnMode>{VpnMode::auto_});
    EXPECT_TRUE(host.running());
    const Json stored = Json::parse(storedSetting("cached_sub"));
    EXPECT_EQ(stored["chat_id"], "424242");
    EXPECT_EQ(stored["mode"], "vorn");
    EXPECT_EQ(storedSetting("last_mode"), "auto");
    EXPECT_EQ(cues->played(), std::vector<std::string>{"audio/vpn_connect.mp3"});
    EXPECT_EQ(linesWith("[config_cache.v1] stored_smart_config=false").size(), 1u);
    EXPECT_EQ(linesWith("ms config_fetch_settled").size(), 1u);
}

TEST_F(SubscriptionPath, FetchesWithoutAnswerAreRetriedAt400And1200Ms) {
    downloads->replies = {noAnswer(), noAnswer(), answer(0ms, "third")};
    connect();
    // Silent replies take no time here, so the entries are the pauses alone: 400 ms after the
    // first call, then another 800 ms, which makes 1200 ms.
    EXPECT_EQ(downloads->calledAt, (std::vector<Clock::Duration>{0ms, 400ms, 1200ms}));
    EXPECT_EQ(state().node, "third");
}

// What a failed fetch ends in, with and without a copy stored for the account.
TEST_F(SubscriptionPath, FailedFetchesEndInTheirTexts) {
    struct Row {
        std::string name;
        std::vector<Reply> replies;
        bool copyStored;
        ConnectionStatus connection;
        std::string message;  // "" for none
        int calls;
        std::string copyAfter;  // node of the stored copy afterwards
        bool sessionRejected = false;
    };
    // Three groups of outcomes. Silence is tried three times, but any status ends the fetch after
    // one call. 500 and 429 say nothing about the account, so a stored copy may serve. 403 and the
    // 404 naming no subscription deny access and remove the copy, while 401 concerns only the
    // sign-in: the copy stays and the rejected flag is set.
    const std::vector<Row> rows = {
        {"no answer three times, the packaged asset refused", {noAnswer(), noAnswer(), noAnswer()}, false,
         ConnectionStatus::error, kSubscriptionFetchFailedMessage, 3, "<absent>"},
        {"502, nothing stored, the packaged asset refused", {status(502)}, false, ConnectionStatus::error,
         kSubscriptionServiceUnavailableMessage, 1, "<absent>"},
        {"500 with a copy: not retried, the copy serves", {status(500)}, true, ConnectionStatus::connected, "", 1,
         "cached"},
        {"403 clears the copy", {status(403)}, true, ConnectionStatus::disconnected, kSubscriptionNoAccessMessage, 1,
         "<absent>"},
        {"404 naming no subscription clears the copy", {status(404, R"({"error":"no_subscription"})")}, true,
         ConnectionStatus::disconnected, kSubscriptionNoAccessMessage, 1, "<absent>"},
        {"401 keeps the copy and asks for sign-in", {status(401)}, true, ConnectionStatus::disconnected,
         kSignInAgainText, 1, "cached", true},
        {"429 with a copy: the copy serves", {status(429)}, true, ConnectionStatus::connected, "", 1, "cached"},
    };
    for (const Row& row : rows) {
        SubscriptionWorld world;
        world.downloads->replies.assign(row.replies.begin(), row.replies.end());
        if (row.copyStored) world.storeCopy("cached");
        world.connect();
        EXPECT_EQ(world.state().connection, row.connection) << row.name;
        EXPECT_EQ(world.state().errorMessage.value_or(""), row.message) << row.name;
        EXPECT_EQ(world.downloads->calledAt.size(), static_cast<std::size_t>(row.calls)) << row.name;
        EXPECT_EQ(world.storedNode(), row.copyAfter) << row.name;
        EXPECT_EQ(world.container->read(sessionRejectedProvider), row.sessionRejected) << row.name;
        const bool started = row.connection == ConnectionStatus::connected;
        // Connected rows start exactly one core; the others must not have started one at all,
        // which a check of the final state alone would miss.
        EXPECT_EQ(world.host.startedConfigs().size(), started ? 1u : 0u) << row.name << ": no core without a config";
    }
}

TEST_F(SubscriptionPath, ASlowFetchGoesOnWithTheCopyAndItsLateAnswerRefreshesIt) {
    storeCopy("cached");
    // With a copy stored the path waits 2 s, so an answer after 5 s is late: the connect finishes
    // on the copy while the request stays open.
    downloads->replies = {answer(5s, "fresh")};
    connect();
    EXPECT_EQ(state().node, "cached");
    EXPECT_EQ(linesWith("[config_fetch_bound.v1] live config fetch exceeded 2s (a stored config is available) - not "
                        "waiting further")
                  .size(),
              1u);
    // The pair of checks around `pass` shows the order: the old copy is still there after the
    // connect and is replaced only when the late answer arrives.
    EXPECT_EQ(storedNode(), "cached");
    pass(5s);
    EXPECT_EQ(storedNode(), "fresh") << "for the next connect";
    EXPECT_EQ(linesWith("[config_fetch_bound.v1] the late answer arrived and refreshed the stored config").size(), 1u);
}

TEST_F(SubscriptionPath, ALateAnswerForAnEarlierAccountOrSessionIsNotStored) {
    for (const bool accountChanges : {true, false}) {
        SubscriptionWorld world;
        world.storeCopy("cached");
        world.downloads->replies = {answer(5s, "fresh")};
        world.connect();
        ASSERT_EQ(world.state().node, "cached");
        // Two separate ways for an answer to become outdated. The first changes the stored account
        // id; the second leaves the id alone and only invalidates the requests of the running
        // session. Comparing just the account would let the second one through.
        if (accountChanges) {
            auto storage = world.run(world.container->future(userStorageProvider));
            world.run(storage->account().setChatId("777"));
        } else {
            world.bearer->invalidateRequests();
        }
        world.pass(5s);
        EXPECT_EQ(world.storedNode(), "cached") << (accountChanges ? "account" : "session");
        EXPECT_EQ(world.linesWith("the late answer belongs to an earlier account or session - not stored").size(), 1u);
    }
}

TEST_F(SubscriptionPath, WithoutACopyASlowFetchTakesThePackagedConfigAndStoresIt) {
    fallbackAsset = R"({"_meta":{"v":1},"outbounds":[{"type":"vless","tag":"packaged","server":"127.0.0.1",)"
                    R"("server_port":443},{"type":"direct","tag":"direct"}],"route":{"final":"packaged"}})";
    // With nothing stored the path waits longer, 25 s, and 30 s is past that too. The other tests
    // see the repository's asset refused, so this one supplies a usable configuration of its own.
    downloads->replies = {answer(30s, "late")};
    connect();
    EXPECT_EQ(linesWith("live config fetch exceeded 25s (nothing stored) - not waiting further").size(), 1u);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().node, "packaged");
    EXPECT_EQ(Json::parse(storedSetting("cached_sub"))["chat_id"], "424242");
    // Brings the time since the request to at least 35 s, past the 30 s answer. The packaged node
    // still being stored shows that this answer was dropped.
    pass(10s);
    EXPECT_EQ(storedNode(), "packaged") << "without a copy the late answer is not waited for";
}

TEST_F(SubscriptionPath, TheStoredCopyServesOnlyItsOwnAccountAndMode) {
    struct Row {
        std::string account;
        std::string mode;
        bool used;
    };
    // The first two rows each differ from the request in one part only, account or mode, so each
    // part is shown to matter by itself. The 500 forces the choice: without a matching copy the
    // connect ends in an error.
    for (const Row& row : std::vector<Row>{{"111", "vorn", false}, {"424242", "gaming", false}, {"424242", "vorn", true}}) {
        SubscriptionWorld world;
        world.storeCopy("cached", row.account, row.mode);
        world.downloads->replies = {status(500)};
        world.connect();
        const std::string label = row.account + "/" + row.mode;
        EXPECT_EQ(world.linesWith(row.used ? "stored_smart_config=true" : "stored_smart_config=false").size(), 1u)
            << label;
        EXPECT_EQ(world.state().connection, row.used ? ConnectionStatus::connected : ConnectionStatus::error) << label;
        EXPECT_TRUE(world.host.startedConfigs().size() == (row.used ? 1u : 0u)) << label;
    }
}

TEST_F(SubscriptionPath, ACrossModeFetchThroughTheOldTunnelIsReusedAfterTheTeardown) {
    // This mode connects without a download, so it needs no scripted reply, and the single call
    // counted below belongs to the switch.
    connect(VpnMode::gamingFirst);  // the Full VPN tunnel is up
    ASSERT_EQ(state().connection, ConnectionStatus::connected);
    const std::size_t stopsBefore = host.stopCauses().size();
    // Ten seconds lies between two bounds: longer than the wait through the old tunnel, so the
    // teardown happens, and shorter than the 25 s after which a new request would be made. Hence
    // the v2 line appears and the v3 line does not.
    downloads->replies = {answer(10s, "through-old")};
    log.clear();
    connect(VpnMode::vorn);
    EXPECT_EQ(state().node, "through-old");
    EXPECT_EQ(downloads->calledAt.size(), 1u) << "the in-flight request is reused";
    EXPECT_EQ(linesWith("[cross_mode_fetch_bound.v2] fetch through the outgoing tunnel exceeded the wait bound - "
                        "tearing down, then reusing the in-flight request")
                  .size(),
              1u);
    EXPECT_TRUE(linesWith("cross_mode_fetch_bound.v3").empty());
    EXPECT_GT(host.stopCauses().size(), stopsBefore) << "the old tunnel went before the fetch went on";
}

// The path's owner going (the application ending) ends its pauses at once: a fetch without answer
// is not tried again, a cross-mode request is not waited for after the teardown.
TEST(SubscriptionPathLifetime, ACancelledOwnerEndsThePausesAtOnce) {
    struct Row {
        std::string name;
        bool fromGaming;
        std::vector<Reply> replies;
        Clock::Duration cancelAt;
        std::size_t calls;
    };
    // In the first row the retry is due at 400 ms and the cancel comes at 200 ms, so the second
    // reply is never asked for. In the second row the cancel at 1 s comes long before the 10 s
    // answer, which therefore must not be used.
    const std::vector<Row> rows = {
        {"the pause before a fetch is tried again", false, {noAnswer(), answer(0ms, "second")}, 200ms, 1},
        {"the pause after the cross-mode teardown", true, {answer(10s, "through-old")}, 1s, 1},
    };
    for (const Row& row : rows) {
        SubscriptionWorld world;
        if (row.fromGaming) {
            world.connect(VpnMode::gamingFirst);
            ASSERT_EQ(world.state().connection, ConnectionStatus::connected) << row.name;
        }
        world.downloads->replies.assign(row.replies.begin(), row.replies.end());
        // Set before the connect, which itself moves the clock, and after the gaming connect,
        // whose own virtual time would otherwise use up the delay.
        const TimerHandle ends = world.clock->singleShot(row.cancelAt, [&world] { world.pathOwner.cancel(); });
        world.connect(VpnMode::vorn);
        EXPECT_EQ(world.downloads->calledAt.size(), row.calls) << row.name;
        EXPECT_NE(world.state().node, "second") << row.name;
        EXPECT_NE(world.state().node, "through-old") << row.name;
    }
}

TEST_F(SubscriptionPath, ACrossModeFetchThatFailsGetsOneCleanNetworkAttempt) {
    struct Row {
        std::string name;
        std::vector<Reply> replies;
        std::string v2;
        std::string node;  // "" when the path fails
    };
    // A 502 through the old tunnel may be the tunnel's doing, so one more request follows after
    // the teardown, and "clean" is taken from it. In the second row both replies need 60 s, more
    // than the path waits, and with no copy stored the connect fails. Two calls are the limit in
    // either case.
    const std::vector<Row> rows = {
        {"the first fails", {status(502), answer(0ms, "clean")}, "failed", "clean"},
        {"both hang", {answer(60s, "x"), answer(60s, "y")}, "exceeded the wait bound", ""},
    };
    for (const Row& row : rows) {
        SubscriptionWorld world;
        world.connect(VpnMode::gamingFirst);
        world.downloads->replies.assign(row.replies.begin(), row.replies.end());
        world.connect(VpnMode::vorn);
        EXPECT_EQ(world.linesWith("fetch through the outgoing tunnel " + row.v2).size(), 1u) << row.name;
        EXPECT_EQ(world.linesWith("[cross_mode_fetch_bound.v3] the outgoing-tunnel request did not settle within 25s - "
                                  "one clean-network attempt, then the cache")
                      .size(),
                  1u)
            << row.name;
        EXPECT_EQ(world.downloads->calledAt.size(), 2u) << row.name;
        if (row.node.empty()) {
            EXPECT_EQ(world.state().connection, ConnectionStatus::error) << row.name;
            EXPECT_EQ(world.state().errorMessage.value_or(""), kSubscriptionFetchFailedMessage) << row.name;
        } else {
            EXPECT_EQ(world.state().node, row.node) << row.name;
        }
    }
}

TEST_F(SubscriptionPath, AStartFailureStopsTheCoreBeforeRecordingEvenWhenTheStoreFails) {
    struct Row {
        std::string name;
        std::optional<std::string> hostFailure;  // none: the core never reports running
        std::string log;                         // what the session log of the failed start holds
        bool storeFails;
        std::string recorded;  // part of the stored start history afterwards
    };
    // With a host failure the cause is known at once. Without one the core merely never confirms,
    // and its log decides: a panic or signal mark makes it a crash, anything else a time-out. The
    // last of the log rows puts its mark directly behind `kNativePanicScanLimit` blanks, so the
    // scan ends just before it.
    const std::vector<Row> rows = {
        {"a host failure is a crash", "wintun missing", "", false, R"("core_crashes":1)"},
        {"no confirmation is a time-out", std::nullopt, "[boot] start\n", false, R"("start_timeouts":1)"},
        {"no confirmation after a native panic is a crash", std::nullopt,
         "[boot] start\npanic: runtime error: invalid memory address or nil pointer dereference\n", false,
         R"("core_crashes":1)"},
        {"a crash mark in capitals counts", std::nullopt, "FATAL SIGSEGV\n", false, R"("core_crashes":1)"},
        {"a mark past what the scan reads does not", std::nullopt,
         std::string(kNativePanicScanLimit, ' ') + "panic: late", false, R"("start_timeouts":1)"},
        {"a store that cannot record hides nothing", std::nullopt, "", true, "<absent>"},
    };
    TempFolder logs;
    int n = 0;
    for (const Row& row : rows) {
        SubscriptionWorld world;
        // Each row gets its own file, as a panic left over from an earlier row would turn a
        // time-out into a crash. The host names the file under `kLogPath`, which is where the scan
        // looks for it.
        const auto log = logs / ("singbox-" + std::to_string(n++) + ".log");
        WriteAll(log, row.log);
        world.host.valueReplies[std::string(contract::core::kLogPath)] = engine::Value(log.string());
        if (row.storeFails) {
            // The order matters: the copy has to be written while writes still work. The failing
            // store then hits the recording of the start failure first, not the saving of a
            // downloaded configuration.
            world.storeCopy("cached");
            world.downloads->replies = {status(500)};  // the copy serves: nothing is written before the start
            world.settings->failWrites = true;
        } else {
            world.downloads->replies = {answer(0ms, "live")};
        }
        world.host.start.failure = row.hostFailure;
        // Without this the host would confirm the start and the row would connect. Rows with a
        // host failure do not need it.
        if (!row.hostFailure) world.host.start.runningAfter = std::nullopt;
        world.connect();
        EXPECT_EQ(world.state().connection, ConnectionStatus::error) << row.name;
        EXPECT_EQ(world.state().errorMessage.value_or(""), kGenericConnectFailureMessage) << row.name;
        EXPECT_FALSE(world.host.running()) << row.name << ": no unconfirmed core is left running";
        // A plain text search serves both kinds of row: a counter inside the stored history, or
        // the absent marker when nothing could be written. The stop is checked in all rows, so it
        // cannot depend on the recording having worked.
        EXPECT_NE(world.storedSetting("runtime_failure_history").find(row.recorded), std::string::npos)
            << row.name << ": " << world.storedSetting("runtime_failure_history");
        EXPECT_EQ(world.linesWith("the start failure could not be recorded").size(), row.storeFails ? 1u : 0u)
            << row.name;
        EXPECT_EQ(world.storedSetting("last_mode"), "<absent>") << row.name;
    }
}

TEST_F(SubscriptionPath, AnUnprovenTunnelIsStoppedWithItsTextAndNoModeIsStored) {
    downloads->replies = {answer(0ms, "live")};
    gate->provenAnswer = false;
    connect();
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(state().errorMessage.value_or(""), "Трафик через туннель не подтвердился.");
    EXPECT_FALSE(host.running());
    // `rfind` from position 0 tests for a prefix: the cause has to begin with this word, and
    // whatever detail follows it is left open.
    EXPECT_EQ(host.stopCauses().back().rfind("full_datapath_unverified", 0), 0u) << host.stopCauses().back();
    EXPECT_EQ(storedSetting("last_mode"), "<absent>");
    EXPECT_TRUE(cues->played().empty());
}

TEST_F(SubscriptionPath, AProvenTunnelStaysConnectedWhenTheStoreCannotKeepTheMode) {
    storeCopy("cached");
    downloads->replies = {status(500)};  // the copy serves: the first write is the mode's
    // The opposite of a failed start with a broken store: the tunnel is already proven here, so
    // losing the mode costs one log line and neither the connection nor its sound.
    settings->failWrites = true;
    connect();
    EXPECT_EQ(state().connection, ConnectionStatus::connected) << "not a connecting state over a running core";
    EXPECT_TRUE(host.running());
    EXPECT_EQ(linesWith("the last mode could not be stored").size(), 1u);
    EXPECT_EQ(cues->played(), std::vector<std::string>{"audio/vpn_connect.mp3"});
}

}  // namespace
}  // namespace vx::test
