// The server picker: each card's state and tap rule, the picks, the finish-sign-in card, when the
// catalog is fetched, and a failed switch as the cards show it.
#include <gtest/gtest.h>

#include "app/connection/controller/vpn_controller.h"
#include "app/foundation/json/json.h"
#include "app/screen_models/server_picker_view_model.h"
#include "tests/support/connection_world.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using S = ConnectionStatus;
using C = LocationCardState;

// Checks the server picker at three levels. The first tests call locationCardsFor directly on
// hand-built states, with the catalog's fetch time and the current time passed in. The long test
// runs a real view model over ConnectionWorld, where scripted attempts fail on a virtual clock and
// the card labels are recorded as they change. The PickerTest tests use fakes: SetUp builds the
// location controller and waits until it is ready, a test arranges session and account, and open()
// then builds the picker. Work is queued there, so events are drained before results are read.
VpnLocation place(std::string id, std::string country, bool available = true, bool isDefault = false) {
    return VpnLocation{std::move(id), std::move(country), "", available, isDefault};
}

// de and fi offered, nl down, the default route last.
LocationState catalogState(std::chrono::system_clock::time_point now) {
    // Using `now` as the fetch time gives a catalog of age zero; passing an earlier time makes an
    // old one. "auto" stands first here on purpose, while the cards come out with it last, so the
    // tables below also check the reordering.
    LocationState state;
    state.catalog = VpnLocationCatalog{{place("auto", "RU", true, true), place("de", "DE"), place("fi", "FI"),
                                        place("nl", "NL", false)},
                                       now};
    return state;
}

// Starts from the initial state, so fields without a parameter keep their initial values and two
// cases differ by nothing hidden.
VpnState vpnOf(S status, VpnMode mode = VpnMode::gamingFirst, bool unverified = false) {
    VpnState state = VpnState::initial();
    state.connection = status;
    state.mode = mode;
    state.trafficUnverified = unverified;
    return state;
}

TEST(LocationCards, StateAndTapForEachConnection) {
    // The same instant serves as fetch time and as current time, so age plays no part in these
    // cases.
    const auto now = VirtualClock::defaultStart();
    struct Case {
        const char* name;
        VpnState vpn;
        std::optional<std::string> chosen;
        // The place the tunnel runs through: "<default>" means the default route, none means no
        // place is known. It differs from `chosen`, where none itself means the default route.
        std::optional<std::string> connected;
        // de, fi, nl, auto
        std::vector<C> states;
        // Same order as `states`; the two lists are read with one index.
        std::vector<bool> tappable;
        // Where the attempt under way goes; none: no attempt has begun.
        std::optional<std::string> attempt = std::nullopt;
    };
    // Three inputs compete for a card. With fi chosen and an attempt to de being checked, de shows
    // checking and fi shows selected; with no attempt named, the chosen card carries the progress
    // instead. While connecting or recovering no card takes a tap. In the case with another mode
    // connected, fi stays idle although it is the connected location, because that tunnel is not
    // the one this picker stands for.
    const Case cases[] = {
        {"nothing chosen, off", vpnOf(S::disconnected, VpnMode::off), std::nullopt, std::nullopt,
         {C::idle, C::idle, C::unavailable, C::selected}, {true, true, false, false}},
        {"de chosen, off", vpnOf(S::disconnected, VpnMode::off), "de", std::nullopt,
         {C::selected, C::idle, C::unavailable, C::idle}, {false, true, false, true}},
        {"connecting to de", vpnOf(S::connecting), "de", std::nullopt,
         {C::connecting, C::idle, C::unavailable, C::idle}, {false, false, false, false}},
        {"checking de", vpnOf(S::connecting, VpnMode::gamingFirst, true), "de", std::nullopt,
         {C::checking, C::idle, C::unavailable, C::idle}, {false, false, false, false}},
        {"connected to de, proven", vpnOf(S::connected), "de", "de",
         {C::connected, C::idle, C::unavailable, C::idle}, {false, true, false, true}},
        {"connected to de, unproven", vpnOf(S::connected, VpnMode::gamingFirst, true), "de", "de",
         {C::checking, C::idle, C::unavailable, C::idle}, {false, true, false, true}},
        {"recovering de", vpnOf(S::reconnecting), "de", "de",
         {C::recovering, C::idle, C::unavailable, C::idle}, {false, false, false, false}},
        {"connected to the default, fi chosen since", vpnOf(S::connected), "fi", "<default>",
         {C::idle, C::selected, C::unavailable, C::connected}, {true, false, false, true}},
        {"another mode is connected", vpnOf(S::connected, VpnMode::vorn), "de", "fi",
         {C::selected, C::idle, C::unavailable, C::idle}, {false, true, false, true}},
        {"checking de, fi chosen since", vpnOf(S::connecting, VpnMode::gamingFirst, true), "fi", std::nullopt,
         {C::checking, C::selected, C::unavailable, C::idle}, {false, false, false, false}, "de"},
        {"connecting to the default route, de chosen since", vpnOf(S::connecting), "de", std::nullopt,
         {C::selected, C::idle, C::unavailable, C::connecting}, {false, false, false, false}, "<default>"},
    };
    for (const Case& c : cases) {
        LocationState locations = catalogState(now);
        locations.choice.location = c.chosen;
        locations.connectedLocation = c.connected;
        // The case is const, so the attempt's target is set on a copy.
        VpnState vpn = c.vpn;
        vpn.attemptLocation = c.attempt;
        const std::vector<LocationCard> cards = locationCardsFor(locations, vpn, now);
        // Stops the test on a wrong count, since the loop indexes the four expected values by card
        // and a longer list would read past their end.
        ASSERT_EQ(cards.size(), 4u) << c.name;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i].state, c.states[i]) << c.name << " " << cards[i].location.locationId;
            EXPECT_EQ(cards[i].tappable, c.tappable[i]) << c.name << " " << cards[i].location.locationId;
        }
    }
}

TEST(LocationCards, TextsAndMarks) {
    // The spinner goes with the three states where something is still running: connecting,
    // checking and recovering. The amber colour marks checking and recovering, while a first
    // connect is gold.
    const std::tuple<C, const char*, const char*, bool> cases[] = {
        {C::idle, "Выбрать", "dim", false},
        {C::selected, "Выбрано", "cyan", false},
        {C::connecting, "Подключаемся…", "gold", true},
        {C::checking, "Проверяем трафик…", "amber", true},
        {C::connected, "Подключено", "green", false},
        {C::recovering, "Восстанавливаем…", "amber", true},
        {C::unavailable, "Сейчас недоступен", "dim", false},
    };
    for (const auto& [state, label, colour, spinner] : cases) {
        LocationCard card{place("de", "DE"), false, state, false};
        EXPECT_EQ(card.statusLabel(), label);
        EXPECT_EQ(card.labelColour(), colour);
        EXPECT_EQ(card.spinner(), spinner);
        // Built from title() rather than a literal, so this fixes the form "title: status" and
        // leaves the wording of the title open.
        EXPECT_EQ(card.accessibleName(), card.location.title() + ": " + label);
    }
    EXPECT_EQ((LocationCard{place("de", "DE"), false, C::idle, false}).objectName(), "fullvpn_server_de");
}

TEST(LocationCards, StaleCatalogOffersNothing) {
    const auto now = VirtualClock::defaultStart();
    // At 25 hours the catalog is past its allowed age and yields no cards, not even the default
    // route. The VPN is off here, a state in which a fresh catalog does offer cards to tap.
    EXPECT_TRUE(locationCardsFor(catalogState(now - std::chrono::hours(25)), vpnOf(S::disconnected), now).empty());
}

// Connected to Finland, the user picks Germany (the default location), then taps Finland while
// Germany's traffic check runs; Germany carries nothing, and neither does Finland's reconnect.
TEST(PickerOverTheConnection, EachAttemptShowsOnItsOwnCardAndTheFailureOffersAnotherServer) {
    test::ConnectionWorld world;
    // Germany is marked as the default while having an id of its own, which matters below: picking
    // it must send no location at all. The fetch time comes from the world's clock, so the catalog
    // counts as fresh.
    const VpnLocationCatalog catalog{.locations = {{"de-fra", "DE", "Frankfurt", true, true},
                                                   {"fi-hel", "FI", "Helsinki", true, false}},
                                     .fetchedAt = world.clock->utcNow()};
    // Written before the location controller is taken from the container, so the controller can
    // start from this catalog.
    world.settings->entries["vx.fullvpn_location_catalog_v2"] = catalog.encode();
    LocationController& locations = world.container->controller(locationControllerProvider);
    // Finland is chosen before the VPN is turned on, so the first attempt already goes there and
    // becomes entry 0 of `seen`.
    world.run(locations.choose(std::string("fi-hel")));
    world.run(world.controller().setMode(VpnMode::gamingFirst));
    ASSERT_EQ(world.state().connection, S::connected);

    // There is no user storage and no rejected session, which keeps the finish-sign-in card out of
    // this test.
    ServerPickerViewModel picker({locations.shared_from_this(),
                                  connectionActionsOver(world.controller().shared_from_this()), world.bearer,
                                  [] { return std::shared_ptr<UserStorage>(); }, [] { return false; },
                                  std::make_shared<test::FakeHost>(), world.clock});
    // Looks a card up by id, not by position. A card that vanished gives a text of its own, so it
    // would show up in the recorded rows.
    const auto label = [&](const std::string& id) {
        for (const LocationCard& card : picker.cards()) {
            if (card.location.locationId == id) return card.statusLabel();
        }
        return std::string("<no card>");
    };
    std::vector<std::string> shown;  // each change of the two cards, "de | fi"
    // Rows equal to the last one are dropped, so the test depends on what the cards show and not
    // on how often viewChanged is emitted.
    const auto note = [&] {
        const std::string now = label("de-fra") + " | " + label("fi-hel");
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    };
    // Records the starting row by hand, because the signal reports only later changes.
    note();
    QObject::connect(&picker, &ServerPickerViewModel::viewChanged, note);

    const std::runtime_error nothingProved("nothing proved");
    // Two failures, one for Germany and one for the return to Finland. They are added after the
    // first connect, which must succeed and so must not use one up. Each check takes five seconds,
    // long enough for the loop below to catch it in progress.
    world.attempt->scripts.push_back({.proveTakes = 5s, .failAfterStart = std::make_exception_ptr(nothingProved)});
    world.attempt->scripts.push_back({.proveTakes = 5s, .failAfterStart = std::make_exception_ptr(nothingProved)});
    // pickFlow is called instead of pick because it returns a task the test can hold now and wait
    // for later.
    QCoro::Task<> pickGermany = picker.pickFlow("de-fra");
    // Steps of 100 ms cannot jump over a five-second check. The limit of 600 steps, 60 virtual
    // seconds, makes a check that never starts fail at the assertion below instead of looping
    // forever.
    for (int step = 0; step < 600 && label("de-fra") != "Проверяем трафик…"; ++step) world.pass(100ms);
    ASSERT_EQ(label("de-fra"), "Проверяем трафик…");
    picker.pick(QStringLiteral("fi-hel"));  // no card takes a tap while a connect is under way
    world.run(std::move(pickGermany));

    // The choice and the attempt move separately. Row 2 has Germany chosen while the tunnel is
    // still in Finland; row 5 has Finland chosen again while the card of the failed attempt still
    // says checking. An ignored tap leaves no row, so the one on Finland must not show up here.
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Выбрать | Подключено",
                         "Выбрано | Подключено",
                         "Подключаемся… | Выбрать",
                         "Проверяем трафик… | Выбрать",
                         // Germany failed; the choice went back to Finland, whose reconnect has not begun.
                         "Проверяем трафик… | Выбрано",
                         "Выбрать | Подключаемся…",
                         "Выбрать | Проверяем трафик…",
                         "Выбрать | Выбрано",
                     }));
    // Three attempts: the first connect to Finland, Germany, and the return to Finland. A fourth
    // would mean the tap made during the check had got through.
    ASSERT_EQ(world.attempt->seen.size(), 3u);
    EXPECT_EQ(world.attempt->seen.at(1).locationId, std::nullopt) << "Germany is the default route";
    EXPECT_EQ(world.attempt->seen.at(2).locationId, "fi-hel");
    EXPECT_EQ(world.state().connection, S::error);
    // The message names Germany, the server the user asked for, although the attempt that failed
    // last was Finland's.
    EXPECT_EQ(world.state().errorMessage,
              "Не удалось подключиться к «Германия · Frankfurt». Выберите другой сервер или повторите позже.");
    EXPECT_EQ(locations.state().choice.location, "fi-hel");
}

// What the backend sends: countries in lower case, the default flag present on "auto" alone, and
// "auto" listed first. The picker makes three cards of it: de, fi, auto.
Json locationsBody() {
    return Json{{"status", "ok"},
                {"locations",
                 {{{"location_id", "auto"}, {"country", "ru"}, {"available", true}, {"default", true}},
                  {{"location_id", "de"}, {"country", "de"}, {"available", true}},
                  {{"location_id", "fi"}, {"country", "fi"}, {"available", true}}}}};
}

// The picker is declared last and so destroyed first, while the settings, host, connection and
// controller it was given are still there.
class PickerTest : public ::testing::Test {
protected:
    test::MemorySettings settings;
    std::shared_ptr<test::FakeConnection> connection = std::make_shared<test::FakeConnection>();
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    // Counts requests as they are made, whatever the answer.
    int fetches = 0;
    // Read through a lambda when the picker asks, so a change also reaches a picker already open.
    bool rejected = false;
    // False turns the next answer into an empty object with status 401, which leaves the picker
    // without a catalog.
    bool answers = true;
    std::shared_ptr<LocationController> locations;
    std::unique_ptr<ServerPickerViewModel> picker;

    void SetUp() override {
        LocationController::Services services;
        // The outer lambda is no coroutine: it picks the answer at once and hands it to a
        // capture-free inner coroutine by value. The answer then lives in the coroutine's own
        // frame, and the task does not rely on the lambda's captures staying alive.
        services.fetch = [this]() -> QCoro::Task<LocationsAnswer> {
            ++fetches;
            const LocationsAnswer answer = answers ? LocationsAnswer{locationsBody(), 200} : LocationsAnswer{Json::object(), 401};
            return [](LocationsAnswer a) -> QCoro::Task<LocationsAnswer> { co_return a; }(answer);
        };
        services.store = [this]() -> QCoro::Task<std::shared_ptr<SettingsStore>> {
            return [](std::shared_ptr<SettingsStore> store) -> QCoro::Task<std::shared_ptr<SettingsStore>> {
                co_return store;
            }(settings.store);
        };
        services.clock = settings.clock;
        locations = LocationController::create(std::move(services));
        // Without this wait a test could read the choice before the controller has loaded its
        // stored state.
        syncWait(locations->ready());
    }
    // The bearer is handed over here, while the storage is looked up through a lambda. A test that
    // replaces settings.bearer must therefore do so before calling open(). A second call replaces
    // the earlier picker.
    void open() {
        ServerPickerViewModel::Services services{locations, connection, settings.bearer,
                                                 [this] { return settings.storage; }, [this] { return rejected; }, host,
                                                 settings.clock};
        picker = std::make_unique<ServerPickerViewModel>(std::move(services));
        // Runs the queued first-frame work, so a fetch caused by opening is already counted when
        // open() returns.
        VirtualClock::drainEvents();
    }
    void withSession() { settings.bearer->set("token-1"); }
    // Takes the same entry as a tap on a card. pick returns before its work is done, hence the
    // drain.
    void tap(const std::string& id) {
        picker->pick(QString::fromStdString(id));
        VirtualClock::drainEvents();
    }
    // None means the default route, not a missing value.
    std::optional<std::string> chosen() const { return locations->state().choice.location; }
};

TEST_F(PickerTest, NoSessionNoFetch) {
    open();
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(picker->pickerVisible());
    withSession();  // a session arriving fetches at once
    VirtualClock::drainEvents();
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(picker->pickerVisible());
}

TEST_F(PickerTest, FirstFrameAndTunnelUpRefresh) {
    withSession();
    open();
    EXPECT_EQ(fetches, 1);
    connection->publish(S::connecting);
    connection->publish(S::connected);
    // Still connected, only the traffic is now unproven. This is no new rise of the tunnel, so the
    // total is two: one fetch for opening and one for connecting.
    connection->publish(S::connected, VpnMode::gamingFirst, true);
    VirtualClock::drainEvents();
    EXPECT_EQ(fetches, 2);
}

TEST_F(PickerTest, PicksStoreTheChoiceAndAskTheConnectionToFollow) {
    withSession();
    open();
    tap("de");
    EXPECT_EQ(chosen(), "de");
    // The connection is only asked to follow a choice that changed; it moves nothing while off.
    EXPECT_EQ(connection->calls, std::vector<std::string>{"applyLocation"});
    tap("de");  // already chosen: nothing
    EXPECT_EQ(connection->calls.size(), 1u);
    tap("auto");  // the default stores an empty choice
    EXPECT_EQ(chosen(), std::nullopt);
    // The default route's card comes last, and it is the selected one when no location is stored.
    EXPECT_EQ(picker->cards().back().state, C::selected);
}

TEST_F(PickerTest, APickWhileConnectedMovesTheTunnel) {
    withSession();
    open();
    connection->publish(S::connected);
    tap("fi");
    EXPECT_EQ(chosen(), "fi");
    // The picker leaves the move to applyLocation; it does not switch the mode off and on itself.
    EXPECT_EQ(connection->calls, std::vector<std::string>{"applyLocation"});
}

TEST_F(PickerTest, NoPickWhileConnecting) {
    withSession();
    open();
    connection->publish(S::connecting);
    tap("fi");
    // The tap is dropped before anything is stored. A choice kept here would differ from where the
    // running attempt goes.
    EXPECT_EQ(chosen(), std::nullopt);
    EXPECT_TRUE(connection->calls.empty());
}

TEST_F(PickerTest, ThreeLocationsLastCardAloneInItsRow) {
    withSession();
    open();
    const QVariantList cards = picker->cardList();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_FALSE(cards[0].toMap()["wide"].toBool());
    // With an odd number of cards the last has no neighbour and is marked wide. For three cards
    // that is index 2, the default route.
    EXPECT_TRUE(cards[2].toMap()["wide"].toBool());
    EXPECT_EQ(cards[0].toMap()["objectName"].toString(), QStringLiteral("fullvpn_server_de"));
}

TEST_F(PickerTest, FinishSignInCardOnlyForAVerifiedAccountWithoutSession) {
    struct Case {
        const char* name;
        std::optional<std::string> account;
        bool token;
        bool rejected;
        bool shows;
    };
    // The card needs a verified account and a session that is missing or rejected. A token alone
    // does not hide it: the same account and token give false while the session is live and true
    // once it is rejected. The id ending in a letter does not count as verified, even though it
    // was stored by the same sign-in call.
    const Case cases[] = {
        {"signed out", std::nullopt, false, false, false},
        {"verified, no token", "700100200", false, false, true},
        {"verified, live session", "700100200", true, false, false},
        {"verified, rejected session", "700100200", true, true, true},
        {"unverified id, no token", "700100200x", false, false, false},
    };
    for (const Case& c : cases) {
        // New storage and bearer for each case, so an account or token from the previous one
        // cannot carry over. The location controller stays the same throughout.
        test::MemorySettings fresh;
        if (c.account) syncWait(fresh.storage->account().storeSignIn(*c.account, std::nullopt));
        if (c.token) fresh.bearer->set("token-1");
        settings.storage = fresh.storage;
        settings.bearer = fresh.bearer;
        rejected = c.rejected;
        answers = false;  // the backend offers nothing
        open();
        EXPECT_EQ(picker->finishSignInVisible(), c.shows) << c.name;
        EXPECT_FALSE(picker->pickerVisible()) << c.name;
    }
}

TEST_F(PickerTest, AFinishedSignInFetchesAtOnce) {
    // An account without a token: the card shows and there is nothing yet to fetch with.
    syncWait(settings.storage->account().storeSignIn("700100200", std::nullopt));
    open();
    ASSERT_TRUE(picker->finishSignInVisible());
    EXPECT_EQ(fetches, 0);
    host->loginAnswer = true;
    // The token arrives while the login screen is still open, as in a real sign-in.
    host->onLogin = [this] { settings.bearer->set("token-2"); };
    picker->finishSignIn();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->routes, std::vector<std::string>{"login finish"});
    // Only a lower bound: the test asks that a fetch happens, not how many triggers led to one.
    EXPECT_GE(fetches, 1);
    EXPECT_TRUE(picker->pickerVisible());
    EXPECT_FALSE(picker->finishSignInVisible());
    // The login screen turns the VPN off before an account change.
    ASSERT_TRUE(host->lastLogin && host->lastLogin->beforeAccountChange);
    // The picker hands this step to the login screen, and the test runs it by hand. The single
    // "setMode off" below shows that it had not run before.
    syncWait(host->lastLogin->beforeAccountChange());
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode off"});
}

}  // namespace
}  // namespace vx
