// The Full VPN attempt on the virtual clock: scripted configuration answers and a scripted network
// behind the real build, the real core client over the fake host and the real gate.
#include <deque>
#include <stdexcept>

#include <gtest/gtest.h>

#include "app/account/access_providers.h"
#include "app/backend/api_exception.h"
#include "app/connection/probes/datapath_gate.h"
#include "app/foundation/json/json.h"
#include "app/locations/location_controller.h"
#include "tests/support/attempt_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// Inheriting the world lets the tests use its members by bare name. Tests that need a fresh world
// for each row are plain TESTs that make their own AttemptWorld.
class FullVpnConnectAttemptTest : public ::testing::Test, protected AttemptWorld {
protected:
    // Runs the virtual clock until the request has ended, so the checks after it see the final
    // state. Tests that must step in halfway call setMode themselves and use pass().
    void connect() { run(controller().setMode(VpnMode::gamingFirst)); }
    // Stores a body as not yet proven, for the test account and with no location chosen, as if an
    // earlier connect had fetched it but never carried traffic.
    void storeCandidate(Json body) { run(storage()->fullVpnIssues().writeCandidate("424242", std::move(body), std::nullopt)); }
    // A candidate still on record means the newest body has not been proven, so the cached body is
    // given out only when there is none. The result is also empty when nothing is stored at all.
    std::optional<Json> provenBody() {
        const auto issues = storage()->fullVpnIssues();
        return issues.candidate("424242", std::nullopt) ? std::nullopt : issues.cached("424242", std::nullopt);
    }
};

TEST_F(FullVpnConnectAttemptTest, AProvenFreshBodyConnectsAndIsRemembered) {
    // The scripted network passes traffic only through the addresses listed here; a door to
    // another address starts but proves nothing.
    network->carrying = {"127.0.0.1"};
    fetches.push_back({.takes = 300ms, .result = issued(issuedBody("127.0.0.1"))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    EXPECT_FALSE(state().trafficUnverified);
    EXPECT_EQ(state().node, "node-127.0.0.1");
    EXPECT_EQ(startedServers(), (std::vector<std::string>{"127.0.0.1:443"}));
    EXPECT_EQ(network->probedExits.front(), "127.0.0.1");
    // The proof has turned the candidate into the remembered body: no candidate is left, and the
    // cached one is there.
    EXPECT_TRUE(provenBody());
    // Compared as text, so the entry must hold exactly the server and the port, with nothing else
    // from the body.
    EXPECT_EQ(storage()->lastGoodEntry().read("424242", std::nullopt)->dump(), R"({"server":"127.0.0.1","server_port":443})");
    EXPECT_EQ(linesWith("fullvpn_prepare_start stored=false").size(), 1u);
}

TEST(FullVpnPrepareFailure, AFailureWithinTheBoundReachesTheCallerAsRaised) {
    struct Case {
        std::exception_ptr failure;
        const char* typeName;
        std::optional<std::string> banner;  // the user text an ApiException carries
    };
    // Only the ApiException carries a text meant for the user. The two standard exceptions have
    // none, so their rows check the log line and leave the banner open.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(ApiException("Сервис перегружен, попробуйте позже", {.statusCode = 503})),
         "ApiException", "Сервис перегружен, попробуйте позже"},
        {std::make_exception_ptr(std::invalid_argument("issued body: \"config\" is not a map")), "invalid_argument",
         std::nullopt},
        {std::make_exception_ptr(std::out_of_range("no such member")), "out_of_range", std::nullopt},
    };
    for (const Case& c : cases) {
        AttemptWorld w;
        w.fetches.push_back({.takes = 300ms, .fails = c.failure});
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        EXPECT_EQ(w.state().connection, ConnectionStatus::error) << c.typeName;
        // The type name in the line is the proof that the exception was not wrapped or replaced on
        // its way: for the first row it reads "default failed (ApiException)".
        EXPECT_EQ(w.linesWith(std::string("[server_select.v1] default failed (") + c.typeName + ")").size(), 1u)
            << c.typeName;
        if (c.banner) EXPECT_EQ(w.state().errorMessage, c.banner) << c.typeName;
        EXPECT_TRUE(w.host.startedConfigs().empty()) << c.typeName;
    }
}

TEST_F(FullVpnConnectAttemptTest, StorageFailingAfterTheProofKeepsTheProvenTunnel) {
    network->carrying = {"127.0.0.1"};
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1"))});
    auto connecting = controller().setMode(VpnMode::gamingFirst);
    // The fetch ends at 100 ms, so at 150 ms the candidate's write is behind us and the proof is
    // not finished. Failing writes earlier would test the unstored candidate instead.
    pass(150ms);  // the candidate is written; the gate runs
    settings->failWrites = true;
    run(std::move(connecting));
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_FALSE(state().errorMessage);
    EXPECT_TRUE(host.running());
    // Two separate writes fail after the proof, the door's record and the last mode. Each is
    // logged once, and neither touches the connection.
    EXPECT_EQ(linesWith("the proven Full VPN door could not be recorded").size(), 1u);
    EXPECT_EQ(actionExtras("last_mode_not_stored").size(), 1u);
}

// A store that writes nothing from the start: the backend's answer is what the connect follows.
TEST(FullVpnConnectUnstored, TheBackendsAnswerDecidesWhenOnlyStoringItFails) {
    // One backend answer together with the log line of the write that fails for it. An issued body
    // and a refusal go into different records, so their lines differ.
    struct Case {
        FullVpnFetchResult answer;
        bool connects;
        const char* text;       // the banner when it does not connect
        const char* notStored;  // the log line of the write that failed
    };
    const std::vector<Case> cases = {
        {AttemptWorld::issued(AttemptWorld::issuedBody("127.0.0.1")), true, "",
         "the issued Full VPN configuration could not be stored: the settings back end did not store"},
        {AttemptWorld::status("not_entitled"), false,
         "Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.",
         "the Full VPN access snapshot could not be stored: the settings back end did not store"},
    };
    for (const Case& c : cases) {
        AttemptWorld w;
        w.network->carrying = {"127.0.0.1"};
        // Set before the connect, so even the first write of the answer is lost and only the
        // answer held in memory can decide.
        w.settings->failWrites = true;
        w.fetches.push_back({.takes = 100ms, .result = c.answer});
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        EXPECT_EQ(w.state().connection == ConnectionStatus::connected, c.connects) << c.answer.status;
        if (!c.connects) EXPECT_EQ(w.state().errorMessage.value_or(""), c.text) << c.answer.status;
        EXPECT_EQ(w.linesWith(c.notStored).size(), 1u) << c.answer.status;
    }
}

TEST_F(FullVpnConnectAttemptTest, AStoredBodyWithASlowBackendStartsAfterTheShortBoundAndLateAnswerIsKept) {
    network->carrying = {"127.0.0.1"};
    storeCandidate(issuedBody("127.0.0.1"));
    // The same address on another port, so 443 or 8443 tells which body was used. The answer needs
    // 4 s, longer than the 2.5 s a prepare gets when a body is stored.
    fetches.push_back({.takes = 4s, .result = issued(issuedBody("127.0.0.1", 8443))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    EXPECT_EQ(linesWith("[fullvpn_prepare.v1] prepare exceeded 2s budget - treating as transport error").size(), 1u);
    // A quick second try is made only after a fast failure. Running into the bound has already
    // used 2.5 s, so the line that reports the skipped retry must appear once.
    EXPECT_TRUE(linesWith("[prepare_retry.v2]").size() == 1u) << "2.5 s is no fast failure";
    EXPECT_EQ(linesWith("[fullvpn_config_cache.v1] no fresh config (status=error)").size(), 1u);
    EXPECT_EQ(startedServers(), (std::vector<std::string>{"127.0.0.1:443"}));
    // The connect ended on the stored body before the fetch did; these 3 s carry the clock past
    // the fetch's 4 s.
    pass(3s);  // the late answer arrives and is kept for the next connect
    EXPECT_EQ(linesWith("[config_fetch_bound.v2] config arrived after the budget and was stored").size(), 1u);
    // The late body is kept as a candidate, because no traffic has gone through its port 8443 yet.
    EXPECT_EQ((*storage()->fullVpnIssues().candidate("424242", std::nullopt))["config"]["outbounds"][0]["server_port"], 8443);
}

TEST_F(FullVpnConnectAttemptTest, TheStoredDoorThatCarriesNothingGivesWayToTheLateAnswer) {
    // Only the late answer's address carries traffic, so the stored door is bound to fail and
    // success must come from the second one.
    network->carrying = {"127.0.0.2"};
    storeCandidate(issuedBody("127.0.0.1"));
    // At 5 s the answer misses the 2.5 s bound and arrives while the stored door is being tried or
    // just after it was given up.
    fetches.push_back({.takes = 5s, .result = issued(issuedBody("127.0.0.2"))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    // The stored door is started at once and the fresh one only after it has failed. The order
    // shows that the attempt did not sit waiting for the slow answer.
    EXPECT_EQ(startedServers(), (std::vector<std::string>{"127.0.0.1:443", "127.0.0.2:443"}));
    EXPECT_EQ(linesWith("[late_candidate.v1] the stored door carried nothing - trying the fresh config: 127.0.0.2:443").size(), 1u);
    // The stored door's gate was capped, so the late door had time; the failed door was stopped
    // before the wait.
    EXPECT_GE(host.stopCauses().size(), 2u);
    EXPECT_EQ(linesWith("fullvpn_late_candidate_proven").size(), 1u);
}

TEST_F(FullVpnConnectAttemptTest, AFastErrorStopsTheOlderTunnelAndRetriesOnce) {
    network->carrying = {"127.0.0.1"};
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1"))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected);
    // Counted here because the first connect has made stops of its own; only the growth after this
    // point belongs to the switch.
    const std::size_t stopsBefore = host.stopCauses().size();
    controller().requestLocationSwitch();
    // An error after 300 ms is a fast failure: the older tunnel, which the request may have gone
    // through, is stopped and the next answer in the queue serves the retry.
    fetches.push_back({.takes = 300ms, .result = status("error")});
    fetches.push_back({.takes = 300ms, .result = issued(issuedBody("127.0.0.1"))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    // One fetch for the first connect and two for the switch, so there was exactly one retry.
    EXPECT_EQ(fetchedLocations.size(), 3u);
    EXPECT_GT(host.stopCauses().size(), stopsBefore);
    EXPECT_EQ(linesWith("[fullvpn_prepare.v1] retry after teardown prepared=true status=null").size(), 1u);
    // A slow failure keeps the running tunnel and says why (the proven body is stored now, so
    // the prepare is bounded at 2.5 s).
    controller().requestLocationSwitch();
    const std::size_t stopsBeforeSlow = host.stopCauses().size();
    // 3 s is past the 2.5 s bound, so the prepare is given up before this answer comes and no
    // retry follows. The connect goes on with the stored body.
    fetches.push_back({.takes = 3s, .result = status("error")});
    connect();
    EXPECT_EQ(linesWith("[prepare_retry.v2] prepare failed after 2500ms").size(), 1u);
    // The search covers the whole log, so the one match is the line of the earlier switch.
    EXPECT_EQ(linesWith("retry after teardown").size(), 1u) << "no second retry";
    EXPECT_EQ(host.stopCauses().size(), stopsBeforeSlow + 1) << "only the stop before the stored door starts";
}

TEST_F(FullVpnConnectAttemptTest, WithAStoredBodyTheFastRetryKeepsTheShortBound) {
    network->carrying = {"127.0.0.1"};
    storeCandidate(issuedBody("127.0.0.1"));
    fetches.push_back({.takes = 300ms, .result = status("error")});
    // The retry would hang for 10 s. It gets the same 2.5 s bound as the first try, because a
    // stored body is there to fall back on.
    fetches.push_back({.takes = 10s, .result = status("error")});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    EXPECT_EQ(linesWith("[fullvpn_prepare.v1] prepare exceeded 2s budget").size(), 1u);
    // The number is the sum of the two tries: 300 ms until the first error and 2500 ms until the
    // retry's bound make 2800 ms, and then the stored door starts.
    EXPECT_EQ(linesWith("gaming +2800ms fullvpn_core_start_issued").size(), 1u) << "a hanging retry must not eat the budget";
    // Takes the clock past the retry's 10 s, so that the abandoned fetch ends inside the test.
    pass(10s);  // the hanging retry ends
}

TEST_F(FullVpnConnectAttemptTest, ALateRefusalDoesNotCutTheStoredDoorsProofTime) {
    network->carrying = {};
    storeCandidate(issuedBody("127.0.0.1"));
    // The refusal misses the 2500 ms bound by 100 ms, so the stored door is already being started
    // when it arrives.
    fetches.push_back({.takes = 2600ms, .result = status("not_entitled")});
    // The start is answered about 3000 ms into the attempt, some 400 ms after the refusal. The
    // gate therefore begins knowing that no fresh door will come.
    host.start.replyAfter = 500ms;  // the refusal has arrived when the gate begins
    connect();
    EXPECT_NE(state().connection, ConnectionStatus::connected);
    const std::vector<std::string> timedOut = actionExtras("timed_out");
    ASSERT_EQ(timedOut.size(), 1u);
    // 8000 is the shortened gate that leaves time for another door. After a refusal there is none
    // to wait for, so the stored door must get a different, uncapped time.
    EXPECT_EQ(timedOut.front().find("gate_ms=8000"), std::string::npos) << timedOut.front();
}

TEST_F(FullVpnConnectAttemptTest, TheFastFailureStopMarksTheOlderTunnelAsGone) {
    network->carrying = {"127.0.0.1"};
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1"))});
    connect();
    ASSERT_TRUE(host.running());
    controller().requestLocationSwitch();
    // The fast error has the older tunnel stopped for the retry, and the retry is then refused.
    // Both answers are needed: the first takes the tunnel away, the second ends the attempt.
    fetches.push_back({.takes = 100ms, .result = status("error")});
    fetches.push_back({.takes = 100ms, .result = status("not_entitled")});
    connect();
    // The older tunnel was stopped for the retry: the failure must not claim it still runs.
    EXPECT_FALSE(host.running());
    EXPECT_NE(state().connection, ConnectionStatus::connected);
    // The refusal's own text is shown; the error of the first try is forgotten once the retry has
    // an answer.
    EXPECT_EQ(state().errorMessage.value_or(""), "Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.");
}

// The access check the screens show, answering from a script (the last answer repeats); the
// entitlement record is a denial, as for an account without a subscription.
struct ShownAccess {
    // Must hold at least one answer, since the front is read at each ask. With {"issued",
    // "expired"} the first ask gets "issued" and removes it; every later one gets "expired".
    std::deque<std::string> answers;
    // Counts the asks even when the last answer repeats, so a test can tell a new question from a
    // remembered result.
    int asks = 0;
};

// The clock and the status are taken by value because the coroutine pauses: its own copies stay
// alive while it sleeps, whatever happens to the caller's.
QCoro::Task<FullVpnAccessAnswer> accessAnswer(std::shared_ptr<Clock> clock, std::string status) {
    // The short sleep makes the answer arrive later on the virtual clock, so whoever asks has to
    // wait for it as for a real one.
    co_await clock->sleep(1ms);
    std::shared_ptr<const Json> config;
    // Only an issued answer has a configuration, and its expiry is what the remaining days can be
    // worked out from. Other statuses leave the pointer null.
    if (status == "issued") {
        config = std::make_shared<const Json>(Json{{"outbounds", Json::array()}, {"expires_at", "2026-01-11T00:00:00Z"}});
    }
    co_return FullVpnAccessAnswer{std::move(status), std::move(config)};
}

void showAccess(AttemptWorld& world, std::shared_ptr<ShownAccess> shown) {
    world.container->overrideWith(fullVpnAccessFetchProvider,
                                  [clock = world.clock, shown](const ProviderRef&) -> FullVpnAccessFetch {
                                      // The fetch function may be called long after showAccess has
                                      // returned, so it keeps its own shared pointers to the clock
                                      // and the script.
                                      return [clock, shown](std::string) {
                                          ++shown->asks;
                                          std::string next = shown->answers.front();
                                          if (shown->answers.size() > 1) shown->answers.pop_front();
                                          return accessAnswer(clock, std::move(next));
                                      };
                                  });
    // With the entitlement record a denial, a full tier on the screens can only come from the
    // scripted access answer.
    world.container->overrideWith(entitlementSnapshotProvider, [](ProviderRef) -> QCoro::Task<EntitlementResponse> {
        co_return EntitlementResponse::defaultDeny("424242");
    });
}

TEST(FullVpnRefusedConnect, TheScreensStopShowingTheAccessAndAskForItAgain) {
    for (const char* refusal : {"expired", "not_entitled", "revoked", "not_allowlisted"}) {
        AttemptWorld world;
        // The first ask is answered "issued" and each one after it with the refusal, so the
        // screens change only if the access is really asked again.
        auto shown = std::make_shared<ShownAccess>(ShownAccess{{"issued", refusal}});
        showAccess(world, shown);
        // Keeps the status in use for the length of the test, as an open screen would; the
        // callback itself has nothing to do.
        const Subscription screen =
            world.container->listen(subscriptionStatusProvider, [](const AsyncValue<SubscriptionStatus>&) {});
        // The access must be visible first, or the empty values checked after the refusal would
        // prove nothing.
        ASSERT_EQ(world.run(world.container->future(subscriptionStatusProvider)).tier, SubscriptionTier::full);
        ASSERT_TRUE(world.run(world.container->future(activeTariffRemainingDaysProvider)).known);

        world.fetches.push_back({.takes = 100ms, .result = AttemptWorld::status(refusal)});
        world.run(world.controller().setMode(VpnMode::gamingFirst));
        EXPECT_EQ(world.state().errorMessage.value_or(""),
                  "Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.") << refusal;
        // The new ask takes 1 ms of virtual time after the refusal; the second given here is ample
        // for it to finish before the count.
        world.pass(1s);
        // One ask from the screens at the start and one after the refused connect; more would mean
        // the refusal sets off repeated questions.
        EXPECT_EQ(shown->asks, 2) << refusal << ": the access is asked again";
        // A default-made status stands for no subscription, so nothing of the full tier may be
        // left over.
        EXPECT_EQ(world.run(world.container->future(subscriptionStatusProvider)), SubscriptionStatus{}) << refusal;
        EXPECT_FALSE(world.run(world.container->future(activeTariffRemainingDaysProvider)).known) << refusal;
        EXPECT_EQ(world.container->read(profileCapabilitiesProvider), ProfileCapabilities{}) << refusal;
    }
}

TEST_F(FullVpnConnectAttemptTest, PrepareStatusesBecomeTheirTexts) {
    // What the backend says, whether an unproven body is stored beforehand, the text expected, and
    // whether the status must wipe what is stored.
    struct Case {
        std::string status;
        bool stored;
        std::string text;  // "" : connected on the stored body
        bool clearsStored;
    };
    const std::string noAccess = "Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.";
    // A denial wins over a stored body and wipes it, while being rate limited is passing, so with
    // a stored body the connect goes ahead. The unknown status shares the denial's text but,
    // unlike not_entitled, must clear nothing.
    const std::vector<Case> cases = {
        {"not_entitled", true, noAccess, true},
        {"rate_limited", true, "", false},
        {"rate_limited", false, "Слишком много запросов. Подождите немного и повторите подключение. Повторно платить не нужно.", false},
        {"preparing", false, "Доступ подготавливается. Попробуйте немного позже.", false},
        {"node_unavailable", false, "Настройки подключения временно недоступны. Попробуйте позже.", false},
        {"bad_request", false, "Не удалось подключиться. Попробуй ещё раз или напиши в поддержку.", false},
        {kUnknownBackendStatus, false, noAccess, false},
    };
    network->carrying = {"127.0.0.1"};
    for (const Case& c : cases) {
        // The rows share one world, so each first switches off and empties the stored bodies.
        // Otherwise a body proven in one row would let the next connect.
        run(controller().setMode(VpnMode::off));
        run(storage()->fullVpnIssues().clearAll());
        if (c.stored) storeCandidate(issuedBody("127.0.0.1"));
        // Written for a location other than the one being connected, and with an address that
        // carries nothing, so the entry can vanish only through a denial that clears all
        // locations.
        run(storage()->lastGoodEntry().write("424242", Json{{"server", "127.0.0.9"}, {"server_port", 443}}, "nl-ams"));
        fetches.push_back({.takes = 100ms, .result = status(c.status)});
        connect();
        if (c.text.empty()) {
            EXPECT_EQ(state().connection, ConnectionStatus::connected) << c.status;
        } else {
            EXPECT_NE(state().connection, ConnectionStatus::connected) << c.status;
            EXPECT_EQ(state().errorMessage.value_or(""), c.text) << c.status;
        }
        // The body is missing afterwards if the status cleared it or if none was put there. For
        // not_entitled both sides are true; for rate_limited with a stored body both are false;
        // without one both are true again.
        EXPECT_EQ(!storage()->fullVpnIssues().cached("424242", std::nullopt), c.clearsStored || !c.stored) << c.status;
        EXPECT_EQ(!storage()->lastGoodEntry().read("424242", "nl-ams"), c.clearsStored)
            << c.status << ": a denial also removes the doors proven per location";
    }
    // "<not text>" shows that the key exists but holds something other than a string. The only
    // claim is that a value was written, not which.
    EXPECT_EQ(storedSetting("fullvpn_access_granted_v1"), "<not text>") << "a denial stores the access flag";
}

TEST_F(FullVpnConnectAttemptTest, ABodyOurBuilderRefusesIsNoAccessProblem) {
    // The backend does grant access here, but the outbound list is empty, so no configuration can
    // be built from the body.
    fetches.push_back({.takes = 100ms, .result = issued(Json::parse(R"({"status":"issued","config":{"outbounds":[]}})"))});
    connect();
    EXPECT_EQ(state().errorMessage.value_or(""), "Не удалось подключиться. Попробуй ещё раз или напиши в поддержку.");
    // A body that cannot be built says nothing about the account, so the access flag must not be
    // written.
    EXPECT_EQ(storedSetting("fullvpn_access_granted_v1"), "<absent>");
}

TEST_F(FullVpnConnectAttemptTest, DoorsGoLastGoodFirstThenReserves) {
    network->carrying = {"127.0.0.1"};
    run(storage()->lastGoodEntry().write("424242", Json::parse(R"({"server":"127.0.0.2","server_port":443})"), std::nullopt));
    fetches.push_back({.takes = 100ms,
                       .result = issued(issuedBody("127.0.0.1", 443, {{"127.0.0.1", 443}, {"127.0.0.2", 443}, {"127.0.0.3", 443}}))});
    connect();
    ASSERT_EQ(state().connection, ConnectionStatus::connected) << state().errorMessage.value_or("");
    // The last good door first (its gate capped at 8 s), then the former primary as the first
    // reserve; that one's gate may use the rest of the budget, so no third door fits.
    EXPECT_EQ(startedServers(), (std::vector<std::string>{"127.0.0.2:443", "127.0.0.1:443"}));
    EXPECT_EQ(linesWith("gate_ms=8000").size(), 1u);
    EXPECT_EQ(storage()->lastGoodEntry().read("424242", std::nullopt)->dump(), R"({"server":"127.0.0.1","server_port":443})");
    // The body that is proven is the one started first, not the reserve door's.
    EXPECT_EQ((*provenBody())["config"]["outbounds"][0]["server"], "127.0.0.2");
}

TEST_F(FullVpnConnectAttemptTest, NoDoorCarriesThenTheCoreIsStoppedWithTheDatapathCause) {
    network->carrying = {};
    // The single reserve has the primary's address and port, so it adds nothing to try and only
    // one start is expected.
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1", 443, {{"127.0.0.1", 443}}))});
    connect();
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_FALSE(host.running());
    // rfind with position 0 matches only at the very beginning, so this is a prefix check; the
    // recorded cause goes on with " action=1".
    EXPECT_EQ(host.stopCauses().back().rfind("full_datapath_unverified", 0), 0u);
    EXPECT_EQ(startedServers().size(), 1u) << "a reserve that repeats the primary is no door";
    // The liveness path answered after the teardown: ordinary internet is back.
    EXPECT_EQ(state().errorMessage.value_or(""),
              "Соединение установилось, но трафик через него не идёт — похоже, эта сеть блокирует наши серверы. VPN "
              "отключён, обычный интернет восстановлен.");
    // The unproven body stays a candidate: a failed proof neither promotes nor deletes it.
    EXPECT_TRUE(storage()->fullVpnIssues().candidate("424242", std::nullopt)) << "nothing proven";
}

TEST_F(FullVpnConnectAttemptTest, TheFailureTextFollowsTheLastDoorsGate) {
    network->unverifiable = {"127.0.0.2"};  // the first door is dead, the reserve cannot be verified
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1", 443, {{"127.0.0.2", 443}}))});
    connect();
    EXPECT_EQ(startedServers(), (std::vector<std::string>{"127.0.0.1:443", "127.0.0.2:443"}));
    // The first door's dead gate alone would give the text about a network that blocks the
    // servers; the reserve's result replaces it.
    EXPECT_EQ(state().errorMessage.value_or(""), kDatapathUnverifiedText);
}

TEST_F(FullVpnConnectAttemptTest, AnOffRequestDuringTheGateEndsTheAttemptWithoutWritingAnything) {
    network->carrying = {};
    // A slow probe keeps the gate busy: the fetch is over at 100 ms, and at 1500 ms the core is up
    // with the proof still open.
    network->takes = 1s;
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1"))});
    auto connecting = controller().setMode(VpnMode::gamingFirst);
    pass(1500ms);
    ASSERT_TRUE(host.running());
    run(controller().setMode(VpnMode::off));
    run(std::move(connecting));
    EXPECT_EQ(state().connection, ConnectionStatus::disconnected);
    EXPECT_FALSE(host.running());
    EXPECT_GE(cancelCalls, 1);
    // The fetched body may remain as a candidate, which provenBody() does not count. What must not
    // exist is a record of a proof that never happened.
    EXPECT_FALSE(provenBody());
    EXPECT_FALSE(storage()->lastGoodEntry().read("424242", std::nullopt));
}

TEST_F(FullVpnConnectAttemptTest, ANewSessionSupersedesTheAttempt) {
    network->carrying = {"127.0.0.1"};
    fetches.push_back({.takes = 1s, .result = issued(issuedBody("127.0.0.1"))});
    auto connecting = controller().setMode(VpnMode::gamingFirst);
    pass(500ms);
    // The session changes at 500 ms, halfway through the 1 s fetch. The answer still arrives and
    // would carry traffic, so only the check that the attempt is still current can stop it.
    bearer->set(std::string("another-session"));
    run(std::move(connecting));
    EXPECT_NE(state().connection, ConnectionStatus::connected);
    EXPECT_FALSE(state().errorMessage) << "a superseded attempt shows nothing";
    // The change is noticed before the start, so the body fetched for the old session never
    // reaches the host.
    EXPECT_TRUE(host.startedConfigs().empty());
}

TEST_F(FullVpnConnectAttemptTest, AnotherLocationChoiceSupersedesTheAttempt) {
    network->carrying = {"127.0.0.1"};
    LocationController& locations = container->controller(locationControllerProvider);
    fetches.push_back({.takes = 1s, .result = issued(issuedBody("127.0.0.1"))});
    auto connecting = controller().setMode(VpnMode::gamingFirst);
    pass(200ms);
    // The choice falls 200 ms into a 1 s fetch, so the body on its way was asked for without this
    // location and must not be started.
    run(locations.choose(std::string("fi-hel")));
    run(std::move(connecting));
    EXPECT_NE(state().connection, ConnectionStatus::connected);
    EXPECT_TRUE(host.startedConfigs().empty());
}

TEST_F(FullVpnConnectAttemptTest, AFirstStartThatTimesOutStopsTheCoreAndTriesNoReserve) {
    // With no value the host never reports the core as running, so the start can only end by
    // running out of time.
    host.start.runningAfter = std::nullopt;
    fetches.push_back({.takes = 100ms, .result = issued(issuedBody("127.0.0.1", 443, {{"127.0.0.2", 443}}))});
    connect();
    EXPECT_NE(state().connection, ConnectionStatus::connected);
    // A start that fails has its own cause, apart from the full_datapath_unverified of a core that
    // ran but carried nothing.
    EXPECT_EQ(host.stopCauses().back().rfind("full_start_failed", 0), 0u);
    EXPECT_EQ(startedServers().size(), 1u);
}

}  // namespace
}  // namespace vx::test
