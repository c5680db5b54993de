/*
 * Drives simulated connections through location changes, failed switches, an account change, a
 * network loss and edits of the exception rules, then checks the attempts made, the state shown,
 * the log and the stored settings. Choosing a location only records it; an attempt starts when the
 * mode is set or the choice is applied. Queued scripts are used up one per attempt, in order, and
 * an attempt with none queued succeeds, so a script must be pushed after the setup connect and
 * before the request it is meant for. The size of `seen` then tells whether a reconnect took
 * place.
 */
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/state/connect_failure_texts.h"
#include "app/connection/state/location_refused.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/locations/location_controller.h"
#include "app/settings/settings_write_failed.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "contract/events_channel.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFra = "de-fra";  // the default location
constexpr const char* kHel = "fi-hel";
constexpr const char* kAms = "nl-ams";

// Frankfurt (the default location when `withDefault`), Helsinki and Amsterdam, fetched just now.
void storeCatalog(ConnectionWorld& world, bool withDefault = true) {
    const VpnLocationCatalog catalog{.locations = {{kFra, "DE", "Frankfurt", true, withDefault},
                                                   {kHel, "FI", "Helsinki", true, false},
                                                   {kAms, "NL", "Amsterdam", true, false}},
                                     .fetchedAt = world.clock->utcNow()};
    // Written straight into the stored settings, and by every caller before it asks for the
    // location controller, so the controller finds the catalog in place.
    world.settings->entries["vx.fullvpn_location_catalog_v2"] = catalog.encode();
}

// The connection side over the three locations.
class LocationWorld : public ConnectionWorld {
public:
    LocationWorld() { storeCatalog(*this); }

    LocationController& locations() { return container->controller(locationControllerProvider); }
    // No id means the default route. Nothing connects here: an existing tunnel stays where it is
    // until the choice is applied.
    void choose(std::optional<std::string> id) { run(locations().choose(std::move(id))); }
    // A failed ASSERT leaves only this helper, not the test that called it, so a test whose setup
    // did not connect goes on and reports further failures after this one.
    void connectAt(std::optional<std::string> id) {
        choose(std::move(id));
        run(controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
    }
    // Fails while the attempt is still preparing, so a core that was already running is left
    // alone.
    static AttemptScript failsBeforeStart() {
        return {.failBeforeStart = std::make_exception_ptr(std::runtime_error("prepare refused"))};
    }
    // Fails once the new core has been started, by which time the old one is gone and a switch
    // needs another attempt to get back.
    static AttemptScript failsAfterStart() {
        return {.failAfterStart = std::make_exception_ptr(std::runtime_error("nothing proved"))};
    }
};

// GoogleTest builds a new fixture for each test, so scripts, recorded attempts and stored settings
// never carry over. The base is protected, which still lets test bodies use its members by their
// bare names.
class LocationSwitch : public ::testing::Test, protected LocationWorld {};

TEST_F(LocationSwitch, ASwitchRefusedBeforeTheOldCoreStoppedKeepsTheOldSession) {
    connectAt(kHel);
    EXPECT_EQ(attempt->seen.at(0).locationId, kHel);
    // Pushed after connectAt, since the setup connect would otherwise take the script and fail
    // itself.
    attempt->scripts.push_back(failsBeforeStart());
    choose(kAms);
    run(controller().applyFullVpnLocationChoice());
    // Two attempts, the setup connect and the refused switch: with the old core still running
    // there is nothing to reconnect, and a third attempt would mean the live session had been
    // dropped for no reason.
    EXPECT_EQ(attempt->seen.size(), 2u);
    EXPECT_EQ(attempt->seen.at(1).locationId, kAms);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().errorMessage,
              "Не удалось подключиться к «Нидерланды · Amsterdam». Подключено: «Финляндия · Helsinki».");
    EXPECT_EQ(locations().state().choice.location, kHel) << "the choice is put back";
    EXPECT_EQ(host.startedConfigs().size(), 1u) << "the old session was left untouched";
    EXPECT_TRUE(host.running());
}

TEST_F(LocationSwitch, ASwitchThatStoppedTheOldCoreReconnectsItUnderAFreshDeadline) {
    connectAt(kHel);
    // The first script goes to the switch and the second to the way back to Helsinki, which
    // succeeds after a slow preparation.
    attempt->scripts.push_back(failsAfterStart());
    attempt->scripts.push_back({.prepareTakes = 2s});
    choose(kAms);
    run(controller().applyFullVpnLocationChoice());
    ASSERT_EQ(attempt->seen.size(), 3u);
    EXPECT_EQ(attempt->seen.at(2).locationId, kHel);
    // The failed switch must not eat into this budget: the third attempt opens with the full 30s,
    // not with whatever the second one left over.
    EXPECT_EQ(attempt->seen.at(2).budgetLeft, 30s) << "the reconnect has a budget of its own";
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(state().errorMessage,
              "Не удалось подключиться к «Нидерланды · Amsterdam». Подключено: «Финляндия · Helsinki».");
    EXPECT_EQ(locations().state().connectedLocation, kHel);
    // The log keeps the failure of the place tried, even though the user ends up connected again.
    EXPECT_EQ(linesWith("[server_select.v1] nl-ams failed (runtime_error) switch=true stopped=true").size(), 1u);
}

// Amsterdam chosen and its attempt failing as `failing` says: as a connect, or as a switch from Helsinki.
void chooseAmsterdamFailing(ConnectionWorld& w, bool connectedFirst, const AttemptScript& failing) {
    storeCatalog(w);
    // Asked for only after the catalog is stored.
    LocationController& locations = w.container->controller(locationControllerProvider);
    if (connectedFirst) {
        w.run(locations.choose(std::string(kHel)));
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(w.state().connection, ConnectionStatus::connected);
    }
    // Queued between the two connects: any earlier and the Helsinki connect would use it up, so
    // the case would test the wrong attempt.
    w.attempt->scripts.push_back(failing);
    w.run(locations.choose(std::string(kAms)));
    // Applying a choice does nothing without a tunnel, so the case that starts disconnected has to
    // set the mode instead.
    if (connectedFirst) {
        w.run(w.controller().applyFullVpnLocationChoice());
    } else {
        w.run(w.controller().setMode(VpnMode::gamingFirst));
    }
}

TEST(LocationSwitchLog, TheFailureLineSaysWhetherTheAttemptStoppedACore) {
    // The log line names the type of the exception and not its text, which is why both of these
    // show up as runtime_error.
    const auto refused = [] { return std::make_exception_ptr(std::runtime_error("prepare refused")); };
    const auto unproved = [] { return std::make_exception_ptr(std::runtime_error("nothing proved")); };
    struct Case {
        const char* name;
        bool connectedFirst;
        AttemptScript failing;
        const char* line;
    };
    // "switch" tells whether a tunnel was up before the attempt, and "stopped" whether the attempt
    // got as far as starting. The two are independent: the third row has no earlier tunnel and
    // still logs stopped=true, because the attempt had started a core of its own.
    const std::vector<Case> cases = {
        {"no tunnel, refused before start", false, {.failBeforeStart = refused()},
         "[server_select.v1] nl-ams failed (runtime_error) switch=false stopped=false"},
        {"no tunnel, the location refused", false, {.failBeforeStart = std::make_exception_ptr(LocationRefused())},
         "[server_select.v1] nl-ams failed (LocationRefused) switch=false stopped=false"},
        {"no tunnel, started and unproved", false, {.failAfterStart = unproved()},
         "[server_select.v1] nl-ams failed (runtime_error) switch=false stopped=true"},
        {"a switch refused before start", true, {.failBeforeStart = refused()},
         "[server_select.v1] nl-ams failed (runtime_error) switch=true stopped=false"},
        {"a switch started and unproved", true, {.failAfterStart = unproved()},
         "[server_select.v1] nl-ams failed (runtime_error) switch=true stopped=true"},
    };
    for (const Case& c : cases) {
        ConnectionWorld w;
        // The helper's ASSERT returns only from the helper; this wrapper turns it into a stop
        // here, so a world that never connected is not checked for its log line.
        ASSERT_NO_FATAL_FAILURE(chooseAmsterdamFailing(w, c.connectedFirst, c.failing)) << c.name;
        EXPECT_EQ(w.linesWith(c.line).size(), 1u) << c.name;
    }
}

// A write of the attempt that failed on this computer's disk: the place tried is not to blame.
TEST(LocationSwitchUnstored, AFailedLocalWriteIsToldAsSuch) {
    const auto notStored = [] {
        return std::make_exception_ptr(
            SettingsWriteFailed("the change of \"cached_fullvpn_issue_v1\"", "No space left on device"));
    };
    struct Case {
        const char* name;
        bool connectedFirst;
        AttemptScript failing;
        ConnectionStatus connection;
    };
    // Only the plain connect ends in error. The first switch never lost Helsinki, and the second
    // loses it but gets it back through a reconnect, for which no script is queued and which
    // therefore succeeds.
    const std::vector<Case> cases = {
        {"a connect", false, {.failBeforeStart = notStored()}, ConnectionStatus::error},
        {"a switch, before the new place started", true, {.failBeforeStart = notStored()}, ConnectionStatus::connected},
        {"a switch, once the new place ran", true, {.failAfterStart = notStored()}, ConnectionStatus::connected},
    };
    for (const Case& c : cases) {
        ConnectionWorld w;
        ASSERT_NO_FATAL_FAILURE(chooseAmsterdamFailing(w, c.connectedFirst, c.failing)) << c.name;
        LocationController& locations = w.container->controller(locationControllerProvider);
        EXPECT_EQ(w.state().connection, c.connection) << c.name;
        if (c.connectedFirst) EXPECT_EQ(locations.state().connectedLocation, kHel) << c.name << ": back where it was";
        // The text is the same in all three cases and replaces the one that names the place tried.
        // A missing message is compared as "", so it fails the check like any wrong text.
        EXPECT_EQ(w.state().errorMessage.value_or(""), kSettingsNotStoredConnectMessage) << c.name;
        EXPECT_GE(w.linesWith("No space left on device").size(), 1u) << c.name << ": the log names the reason";
    }
}

TEST_F(LocationSwitch, ASwitchWhoseReconnectFailsTooNamesTheDefaultLocation) {
    connectAt(kHel);
    // One failure for Amsterdam and one for the way back to Helsinki, which leaves no tunnel at
    // all.
    attempt->scripts.push_back(failsAfterStart());
    attempt->scripts.push_back(failsAfterStart());
    choose(kAms);
    run(controller().applyFullVpnLocationChoice());
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(state().errorMessage,
              "Не удалось подключиться к «Нидерланды · Amsterdam». Выберите «Германия · Frankfurt» или повторите позже.");
    // The choice returns to Helsinki although the reconnect there failed, so the next connect does
    // not go to Amsterdam unasked.
    EXPECT_EQ(locations().state().choice.location, kHel);
}

TEST(LocationSwitchMessage, AFailedSwitchNeverOffersAPlaceThatHasJustFailed) {
    struct Case {
        const char* name;
        std::optional<std::string> from;
        std::optional<std::string> to;
        std::string message;
    };
    // The message suggests the default location only if neither attempt went there. In the first
    // row it was the target, in the second it was the way back, so both fall back to "another
    // server"; in the third Frankfurt was not tried and is offered by name.
    const Case cases[] = {
        {"to the default location", kHel, std::nullopt,
         "Не удалось подключиться к «Германия · Frankfurt». Выберите другой сервер или повторите позже."},
        {"away from the default location", std::nullopt, kAms,
         "Не удалось подключиться к «Нидерланды · Amsterdam». Выберите другой сервер или повторите позже."},
        {"between two others", kHel, kAms,
         "Не удалось подключиться к «Нидерланды · Amsterdam». Выберите «Германия · Frankfurt» или повторите позже."},
    };
    for (const Case& c : cases) {
        ConnectionWorld w;
        storeCatalog(w);
        LocationController& places = w.container->controller(locationControllerProvider);
        w.run(places.choose(c.from));
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(w.state().connection, ConnectionStatus::connected) << c.name;
        const AttemptScript unproved{.failAfterStart = std::make_exception_ptr(std::runtime_error("nothing proved"))};
        w.attempt->scripts.push_back(unproved);  // the new place
        w.attempt->scripts.push_back(unproved);  // the way back
        w.run(places.choose(c.to));
        w.run(w.controller().applyFullVpnLocationChoice());
        // The setup connect, the switch and the way back. Fewer would mean the message was built
        // before both places had failed.
        ASSERT_EQ(w.attempt->seen.size(), 3u) << c.name;
        EXPECT_EQ(w.state().connection, ConnectionStatus::error) << c.name;
        EXPECT_EQ(w.state().errorMessage, c.message) << c.name;
    }
}

TEST_F(LocationSwitch, ATargetMissingFromTheCatalog) {
    // Each pass builds a world of its own because the catalog differs; the fixture's world, which
    // knows all three locations, plays no part here.
    for (const bool withDefault : {true, false}) {
        ConnectionWorld w;
        const VpnLocationCatalog catalog{.locations = {{kFra, "DE", "Frankfurt", true, withDefault}},
                                         .fetchedAt = w.clock->utcNow()};
        w.settings->entries["vx.fullvpn_location_catalog_v2"] = catalog.encode();
        w.run(w.container->controller(locationControllerProvider).choose(std::string("xx-gone")));
        w.run(w.controller().setMode(VpnMode::gamingFirst));
        // The missing id is caught before an attempt is made, so no time is spent on a place the
        // catalog does not know.
        EXPECT_TRUE(w.attempt->seen.empty());
        EXPECT_EQ(w.state().connection, ConnectionStatus::error);
        // A default location is named only when the catalog marks one. With Frankfurt listed but
        // not marked, the text stays general.
        EXPECT_EQ(w.state().errorMessage, withDefault
                                              ? "Выбранный сервер сейчас недоступен. Выберите «Германия · Frankfurt»."
                                              : "Выбранный сервер сейчас недоступен. Выберите другой сервер.");
    }
}

// The same missing id as in the test above, but with a tunnel up: the error text is shown while
// the status stays connected, and the one recorded attempt is the setup connect.
TEST_F(LocationSwitch, AnUnavailableChoiceOverTheDefaultRouteKeepsTheLiveTunnel) {
    connectAt(std::nullopt);
    choose(std::string("xx-gone"));
    run(controller().applyFullVpnLocationChoice());
    EXPECT_EQ(state().connection, ConnectionStatus::connected) << "never error over a live tunnel";
    EXPECT_EQ(state().errorMessage, "Выбранный сервер сейчас недоступен. Выберите «Германия · Frankfurt».");
    EXPECT_TRUE(host.running());
    EXPECT_EQ(attempt->seen.size(), 1u);
}

TEST_F(LocationSwitch, AChosenLocationRefusedByTheBackend) {
    // A LocationRefused gets a wording of its own, that the server is unavailable, where other
    // failures say that connecting to it did not work.
    attempt->scripts.push_back({.failBeforeStart = std::make_exception_ptr(LocationRefused())});
    choose(kAms);
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(state().connection, ConnectionStatus::error);
    EXPECT_EQ(state().errorMessage, "Сервер «Нидерланды · Amsterdam» сейчас недоступен. Выберите «Германия · Frankfurt».");
}

// Applying is meant for a live tunnel. While disconnected the choice is kept for the next connect
// and no attempt is made.
TEST_F(LocationSwitch, ChoosingWhileDisconnectedDoesNothing) {
    choose(kAms);
    run(controller().applyFullVpnLocationChoice());
    EXPECT_TRUE(attempt->seen.empty());
}

TEST_F(LocationSwitch, AnotherAccountOfTheSameRunConnectsToItsOwnChoiceOrTheDefaultRoute) {
    connectAt(kHel);
    run(controller().setMode(VpnMode::off));
    // A logout and a sign-in with another account without a restart, as the screens do them.
    const auto reloadedStorage = [this] {
        // Invalidating first makes the container build the storage again, so each step below works
        // on what the step before it left behind.
        container->invalidate(userStorageProvider);
        return run(container->future(userStorageProvider));
    };
    run(reloadedStorage()->clearAccount());
    run(reloadedStorage()->account().storeSignIn("222", std::string("token-222")));
    // The bearer is set apart from the stored sign-in, so both have to move to the new account
    // before the storage is loaded once more.
    bearer->set(std::string("token-222"));
    reloadedStorage();
    pass(1ms);
    EXPECT_EQ(locations().state().chosenLocation()->locationId, kFra) << "the picker marks the default route";

    run(controller().setMode(VpnMode::gamingFirst));
    ASSERT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(attempt->seen.back().chatId, "222");
    // The default route is sent as no id at all, even though the picker shows it as Frankfurt. An
    // id here would mean that the earlier account's Helsinki had leaked into this one.
    EXPECT_EQ(attempt->seen.back().locationId, std::nullopt) << "not the location account 424242 chose";
    run(controller().setMode(VpnMode::off));
    // A choice made under the new account does reach the attempt, so the empty id above was not
    // just the choice being ignored.
    connectAt(kAms);
    EXPECT_EQ(attempt->seen.back().locationId, kAms);
}

// --- What one request publishes ------------------------------------------------------------

// Each published state as one word: the status, "@" and where the attempt goes when it says so,
// "?" while traffic is unproven, "!" with an error text.
class PublishedStates {
public:
    explicit PublishedStates(VpnController& controller)
        : _watch(controller.listen([this](const VpnState& state) { words.push_back(wordOf(state)); })) {}
    // The marks are appended in a fixed order, which lets the expected lists be compared as plain
    // text: connecting to fi-hel with traffic unproven reads "connecting@fi-hel?", and a live
    // tunnel with an error text reads "connected!".
    static std::string wordOf(const VpnState& state) {
        std::string word(statusName(state.connection));
        if (state.attemptLocation) word += "@" + *state.attemptLocation;
        if (state.trafficUnverified) word += "?";
        if (state.errorMessage) word += "!";
        return word;
    }
    std::vector<std::string> words;

private:
    // Declared after `words` on purpose: members are built in order of declaration, so the list
    // exists before the listener is registered, and the subscription is destroyed before the list
    // it writes to.
    Subscription _watch;
};

// One change of the connection is one publish: entering "connecting" already says where the
// attempt goes, for a connect, a switch, the reconnect after a failed switch and a recovery. The
// step that clears the error publishes first, also when there was none to clear.
TEST(PublishedStates, EachChangeOfTheConnectionIsPublishedOnce) {
    struct Case {
        const char* name;
        std::function<void(LocationWorld&)> before;
        std::function<void(LocationWorld&)> request;
        std::vector<std::string> words;
    };
    // Every list opens with the publish that clears the error, which repeats the status held
    // before the request. In the failed switch the error text comes as a separate last publish,
    // after the reconnect is up: first "connected", then "connected!".
    const std::vector<Case> cases = {
        {"a connect",
         [](LocationWorld& t) { t.choose(kHel); },
         [](LocationWorld& t) { t.run(t.controller().setMode(VpnMode::gamingFirst)); },
         {"disconnected", "connecting@fi-hel", "connecting@fi-hel?", "connected"}},
        {"a connect on the default route",
         [](LocationWorld&) {},
         [](LocationWorld& t) { t.run(t.controller().setMode(VpnMode::gamingFirst)); },
         {"disconnected", "connecting@<default>", "connecting@<default>?", "connected"}},
        {"a switch",
         [](LocationWorld& t) { t.connectAt(kHel); },
         [](LocationWorld& t) {
             t.choose(kAms);
             t.run(t.controller().applyFullVpnLocationChoice());
         },
         {"connected", "connecting@nl-ams", "connecting@nl-ams?", "connected"}},
        {"a failed switch and the reconnect",
         [](LocationWorld& t) {
             t.connectAt(kHel);
             // Pushed once Helsinki is up, so that the switch takes it and the reconnect finds the
             // queue empty and succeeds.
             t.attempt->scripts.push_back(LocationWorld::failsAfterStart());
         },
         [](LocationWorld& t) {
             t.choose(kAms);
             t.run(t.controller().applyFullVpnLocationChoice());
         },
         {"connected", "connecting@nl-ams", "connecting@nl-ams?", "connecting@fi-hel", "connecting@fi-hel?",
          "connected", "connected!"}},
        {"a recovery",
         [](LocationWorld& t) {
             t.connectAt(kHel);
             // From here on the host answers that the tunnel is not running, so the recovery has
             // to make a new attempt instead of keeping the old session.
             t.host.valueReplies["isOurVpnRunning"] = engine::Value(false);
         },
         [](LocationWorld& t) {
             t.host.raise(contract::events::kNetworkLost, contract::events::kStateQueryMessage);
             t.pass(6s);
             // The override is lifted before the remaining 10s, in which the new attempt connects
             // and has to be seen as running.
             t.host.valueReplies.erase("isOurVpnRunning");
             t.pass(10s);
         },
         {"reconnecting", "reconnecting", "connecting@fi-hel", "connecting@fi-hel?", "connected"}},
    };
    for (const Case& c : cases) {
        LocationWorld world;
        c.before(world);
        // Created after `before` and ahead of `request`, so the setup's own publishes are not
        // counted. It is also declared after the world and is therefore destroyed before the
        // controller it listens to.
        const PublishedStates published(world.controller());
        c.request(world);
        EXPECT_EQ(published.words, c.words) << c.name;
        EXPECT_EQ(world.state().connection, ConnectionStatus::connected) << c.name;
    }
}

// --- Exceptions re-apply and fallback -------------------------------------------------------

class ExceptionsReapply : public ::testing::Test, protected ConnectionWorld {
protected:
    // Stored before the runtime is first read. With the master switch on and both sites on, every
    // test starts from the rules a.ru and b.ru, for the account the eligibility was recorded
    // under.
    ExceptionsReapply() {
        settings->entries["vx.vpn_exceptions_eligibility_v1"] =
            VpnExceptionsEligibility{"424242", true, true, clock->utcNow()}.encode();
        VpnExceptionsSettings wanted;
        wanted.initializedCatalogVersion = 1;
        wanted.masterChoice = true;
        wanted.sites = {{"a.ru", true}, {"b.ru", true}};
        settings->entries["vx.vpn_exceptions_v1"] = wanted.encode();
    }
    std::shared_ptr<VpnExceptionsRuntime> runtime() { return container->read(vpnExceptionsRuntimeProvider); }
    std::shared_ptr<UserStorage> storage() { return run(container->future(userStorageProvider)); }
    void connect() {
        run(controller().setMode(VpnMode::gamingFirst));
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
    }
    // Saves the settings only. The running tunnel keeps its old rules until a reapply or a new
    // connect.
    void addSite(const std::string& domain) {
        VpnExceptionsSettings next = runtime()->settings();
        next.sites.push_back({domain, true});
        run(runtime()->save(storage(), next));
    }
    // Uses the runtime's own function, so the log checks compare rule sets without spelling out a
    // hash.
    std::string fingerprint(std::vector<std::string> domains) {
        return VpnExceptionsRuntime::fingerprintOf(VpnExceptionRules(domains));
    }
};

TEST_F(ExceptionsReapply, TheStartedRulesAreThoseTheRunningConfigurationCarries) {
    struct Case {
        const char* name;
        std::function<void(VpnExceptionsSettings&)> edit;  // made while the attempt runs
        std::optional<VpnExceptionRules> carried;
    };
    const std::vector<Case> cases = {
        {"a site added", [](VpnExceptionsSettings& s) { s.sites.push_back({"c.ru", true}); },
         VpnExceptionRules({"a.ru", "b.ru", "c.ru"})},
        {"a site switched off", [](VpnExceptionsSettings& s) { s.sites[1].on = false; }, VpnExceptionRules({"a.ru"})},
        {"the master switch off", [](VpnExceptionsSettings& s) { s.masterChoice = false; }, std::nullopt},
    };
    // Loaded once and saved again at the top of each pass, since all cases share one world and
    // each one edits the stored settings.
    const VpnExceptionsSettings wanted = run(runtime()->load(storage()));
    for (const Case& c : cases) {
        run(runtime()->save(storage(), wanted));
        // Preparation lasts 2s and the edit below is made after 1s, so it falls between the start
        // of the attempt and the build of its configuration.
        attempt->scripts.push_back({.prepareTakes = 2s});
        // The task is held, not run to its end, so that the settings can change underneath it; it
        // is completed further down.
        auto connecting = controller().setMode(VpnMode::gamingFirst);
        pass(1s);  // the attempt has taken the rules of its start; its build has not run yet
        VpnExceptionsSettings edited = runtime()->settings();
        c.edit(edited);
        run(runtime()->save(storage(), edited));
        run(std::move(connecting));
        ASSERT_EQ(state().connection, ConnectionStatus::connected) << c.name;
        // The applied rules must be those of the edited settings, not the a.ru and b.ru the
        // attempt began with. A reapply compares against this record, so a stale one would make it
        // reconnect for nothing or skip a real change.
        EXPECT_EQ(controller().appliedVpnExceptions(), c.carried) << c.name;
        EXPECT_EQ(runtime()->startedRules(), c.carried) << c.name;
        // No rules are stored as "{}", not as a missing entry.
        EXPECT_EQ(std::get<std::string>(settings->entries["vx.vpn_exceptions_started_v1"]),
                  c.carried ? c.carried->toJson().dump() : std::string("{}"))
            << c.name;
        // Disconnects so that the next case goes through a full connect again.
        run(controller().setMode(VpnMode::off));
    }
}

TEST_F(ExceptionsReapply, OutcomesWithoutAFallback) {
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::notConnected);
    connect();
    EXPECT_EQ(controller().appliedVpnExceptions(), VpnExceptionRules({"a.ru", "b.ru"}));
    // The saved rules equal those in the tunnel, so the call returns without touching the
    // connection.
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::alreadyApplied);
    EXPECT_EQ(attempt->seen.size(), 1u) << "no reconnect for the rules already in place";
    addSite("c.ru");
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::applied);
    EXPECT_EQ(controller().appliedVpnExceptions(), VpnExceptionRules({"a.ru", "b.ru", "c.ru"}));
    EXPECT_EQ(actionExtras("exceptions_apply").back(),
              "from=" + fingerprint({"a.ru", "b.ru"}) + " to=" + fingerprint({"a.ru", "b.ru", "c.ru"}));
}

TEST_F(ExceptionsReapply, AFallbackThatConnectsRollsBackToTheRulesThatWorked) {
    connect();
    addSite("c.ru");
    // Only the attempt with c.ru fails. The third one, back on the old rules, finds no script and
    // connects.
    attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead"))});
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::rolledBack);
    EXPECT_EQ(attempt->seen.size(), 3u);
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(controller().appliedVpnExceptions(), VpnExceptionRules({"a.ru", "b.ru"}));
    // An ASSERT, because the next check reads through `held`.
    ASSERT_TRUE(runtime()->settings().held);
    EXPECT_EQ(runtime()->settings().held->failed, fingerprint({"a.ru", "b.ru", "c.ru"}));
    EXPECT_EQ(actionExtras("exceptions_fallback").back(),
              "failed=" + fingerprint({"a.ru", "b.ru", "c.ru"}) + " back=" + fingerprint({"a.ru", "b.ru"}));
    // c.ru is still wanted in the settings, but while its fingerprint is held, connects are given
    // the last rules that worked.
    EXPECT_EQ(runtime()->rulesForConnect(), VpnExceptionRules({"a.ru", "b.ru"})) << "later connects use what worked";
}

TEST_F(ExceptionsReapply, AFallbackThatFailsForgetsTheHold) {
    connect();
    addSite("c.ru");
    attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead"))});
    // With the old rules failing as well, nothing shows that c.ru was the cause, so no hold is
    // left behind to keep it out of later connects.
    attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead again"))});
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::failed);
    EXPECT_EQ(attempt->seen.size(), 3u);
    EXPECT_FALSE(runtime()->settings().held);
    EXPECT_EQ(state().connection, ConnectionStatus::error);
}

TEST_F(ExceptionsReapply, RulesEqualToWhatTheLastTunnelCarriedGetNoFallback) {
    connect();
    attempt->scripts.push_back({.failAfterStart = std::make_exception_ptr(std::runtime_error("dead"))});
    // A reapply is asked for without any edit, so the next attempt carries the very rules of the
    // last tunnel. Falling back to them would only repeat the attempt that failed, hence two
    // attempts and no fallback line.
    controller().requestExceptionsReapply();
    run(controller().setMode(VpnMode::gamingFirst));
    EXPECT_EQ(attempt->seen.size(), 2u);
    EXPECT_TRUE(actionExtras("exceptions_fallback").empty());
}

TEST_F(ExceptionsReapply, AnApplyDuringTheRoutineHealthCheckWaitsInsteadOfBeingBusy) {
    connect();
    probe->takes = 2s;
    // The probe takes 2s, so at 16s the check has begun and not yet finished. The apply has to
    // wait it out and then reconnect once, which makes the second attempt.
    pass(16s);  // the health tick's check is pausing
    ASSERT_TRUE(controller().recoveryInFlight());
    addSite("c.ru");
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::applied);
    EXPECT_EQ(attempt->seen.size(), 2u);
}

TEST_F(ExceptionsReapply, ARealRecoveryIsBusy) {
    connect();
    host.raise("network_lost", "");  // shown as reconnecting
    host.raise("network_restored", "");
    pass(10ms);
    // The same flag is true in the test above, where the apply waits. What differs is that this
    // recovery is shown to the user as reconnecting, and then the call answers busy.
    ASSERT_TRUE(controller().recoveryInFlight());
    EXPECT_EQ(run(controller().reapplyVpnExceptions()), VpnExceptionsApplyOutcome::busy);
}

}  // namespace
}  // namespace vx::test
