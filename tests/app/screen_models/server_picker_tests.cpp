// The server picker: each card's state and tap rule, the picks, the finish-sign-in card and when
// the catalog is fetched.
#include <gtest/gtest.h>

#include "app/foundation/json/json.h"
#include "app/screen_models/server_picker_view_model.h"
#include "tests/app/screen_models/screen_fakes.h"

namespace vx {
namespace {

using S = ConnectionStatus;
using C = LocationCardState;

VpnLocation place(std::string id, std::string country, bool available = true, bool isDefault = false) {
    return VpnLocation{std::move(id), std::move(country), "", available, isDefault};
}

// de and fi offered, nl down, the default route last.
LocationState catalogState(std::chrono::system_clock::time_point now) {
    LocationState state;
    state.catalog = VpnLocationCatalog{{place("auto", "RU", true, true), place("de", "DE"), place("fi", "FI"),
                                        place("nl", "NL", false)},
                                       now};
    return state;
}

VpnState vpnOf(S status, VpnMode mode = VpnMode::gamingFirst, bool unverified = false) {
    VpnState state = VpnState::initial();
    state.connection = status;
    state.mode = mode;
    state.trafficUnverified = unverified;
    return state;
}

TEST(LocationCards, StateAndTapForEachConnection) {
    const auto now = VirtualClock::defaultStart();
    struct Case {
        const char* name;
        VpnState vpn;
        std::optional<std::string> chosen;
        std::optional<std::string> connected;
        // de, fi, nl, auto
        std::vector<C> states;
        std::vector<bool> tappable;
    };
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
    };
    for (const Case& c : cases) {
        LocationState locations = catalogState(now);
        locations.choice.location = c.chosen;
        locations.connectedLocation = c.connected;
        const std::vector<LocationCard> cards = locationCardsFor(locations, c.vpn, now);
        ASSERT_EQ(cards.size(), 4u) << c.name;
        for (std::size_t i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(cards[i].state, c.states[i]) << c.name << " " << cards[i].location.locationId;
            EXPECT_EQ(cards[i].tappable, c.tappable[i]) << c.name << " " << cards[i].location.locationId;
        }
    }
}

TEST(LocationCards, TextsAndMarks) {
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
        EXPECT_EQ(card.accessibleName(), card.location.title() + ": " + label);
    }
    EXPECT_EQ((LocationCard{place("de", "DE"), false, C::idle, false}).objectName(), "fullvpn_server_de");
}

TEST(LocationCards, StaleCatalogOffersNothing) {
    const auto now = VirtualClock::defaultStart();
    EXPECT_TRUE(locationCardsFor(catalogState(now - std::chrono::hours(25)), vpnOf(S::disconnected), now).empty());
}

Json locationsBody() {
    return Json{{"status", "ok"},
                {"locations",
                 {{{"location_id", "auto"}, {"country", "ru"}, {"available", true}, {"default", true}},
                  {{"location_id", "de"}, {"country", "de"}, {"available", true}},
                  {{"location_id", "fi"}, {"country", "fi"}, {"available", true}}}}};
}

class PickerTest : public ::testing::Test {
protected:
    test::MemorySettings settings;
    std::shared_ptr<test::FakeConnection> connection = std::make_shared<test::FakeConnection>();
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    int fetches = 0;
    bool rejected = false;
    bool answers = true;
    std::shared_ptr<LocationController> locations;
    std::unique_ptr<ServerPickerViewModel> picker;

    void SetUp() override {
        LocationController::Services services;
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
        syncWait(locations->ready());
    }
    void open() {
        ServerPickerViewModel::Services services{locations, connection, settings.bearer,
                                                 [this] { return settings.storage; }, [this] { return rejected; }, host,
                                                 settings.clock};
        picker = std::make_unique<ServerPickerViewModel>(std::move(services));
        VirtualClock::drainEvents();
    }
    void withSession() { settings.bearer->set("token-1"); }
    void tap(const std::string& id) {
        picker->pick(QString::fromStdString(id));
        VirtualClock::drainEvents();
    }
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
    EXPECT_EQ(picker->cards().back().state, C::selected);
}

TEST_F(PickerTest, APickWhileConnectedMovesTheTunnel) {
    withSession();
    open();
    connection->publish(S::connected);
    tap("fi");
    EXPECT_EQ(chosen(), "fi");
    EXPECT_EQ(connection->calls, std::vector<std::string>{"applyLocation"});
}

TEST_F(PickerTest, NoPickWhileConnecting) {
    withSession();
    open();
    connection->publish(S::connecting);
    tap("fi");
    EXPECT_EQ(chosen(), std::nullopt);
    EXPECT_TRUE(connection->calls.empty());
}

TEST_F(PickerTest, ThreeLocationsLastCardAloneInItsRow) {
    withSession();
    open();
    const QVariantList cards = picker->cardList();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_FALSE(cards[0].toMap()["wide"].toBool());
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
    const Case cases[] = {
        {"signed out", std::nullopt, false, false, false},
        {"verified, no token", "700100200", false, false, true},
        {"verified, live session", "700100200", true, false, false},
        {"verified, rejected session", "700100200", true, true, true},
        {"unverified id, no token", "700100200x", false, false, false},
    };
    for (const Case& c : cases) {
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
    syncWait(settings.storage->account().storeSignIn("700100200", std::nullopt));
    open();
    ASSERT_TRUE(picker->finishSignInVisible());
    EXPECT_EQ(fetches, 0);
    host->loginAnswer = true;
    host->onLogin = [this] { settings.bearer->set("token-2"); };
    picker->finishSignIn();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->routes, std::vector<std::string>{"login finish"});
    EXPECT_GE(fetches, 1);
    EXPECT_TRUE(picker->pickerVisible());
    EXPECT_FALSE(picker->finishSignInVisible());
    // The login screen turns the VPN off before an account change.
    ASSERT_TRUE(host->lastLogin && host->lastLogin->beforeAccountChange);
    syncWait(host->lastLogin->beforeAccountChange());
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode off"});
}

}  // namespace
}  // namespace vx
