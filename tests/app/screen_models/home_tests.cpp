// The home screen: what it shows for each connection state, and the connect flow through the
// account gate and the disclosure.
#include <gtest/gtest.h>

#include "app/foundation/async/spawn.h"
#include "app/screen_models/home_view_model.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

using S = ConnectionStatus;

// Starts from the initial state and replaces only what the screen tests vary. The mode defaults to
// Full VPN, so cases for a tunnel that is down name VpnMode::off themselves.
VpnState stateOf(S status, VpnMode mode = VpnMode::gamingFirst, bool unverified = false,
                 std::optional<std::string> error = std::nullopt, VpnErrorAction action = VpnErrorAction::none) {
    VpnState state = VpnState::initial();
    state.connection = status;
    state.mode = mode;
    state.trafficUnverified = unverified;
    state.errorMessage = std::move(error);
    state.errorAction = action;
    return state;
}

TEST(HomeView, WhatEachStateShows) {
    struct Case {
        const char* name;
        VpnState state;
        const char* caption;
        S buttonStatus;
        const char* centre;
        bool hint;
        const char* statusLine;  // "" for none
        bool daysCard;
    };
    // The status alone does not decide the view. A connected tunnel whose traffic is unproven
    // borrows the reconnecting button, yet keeps "ОТКЛЮЧИТЬ" and the days card, which plain
    // reconnecting does not show. While connecting, the status line depends on the mode and on
    // whether traffic is being checked. An error keeps the hint only when it has no message of its
    // own.
    const Case cases[] = {
        {"disconnected", stateOf(S::disconnected, VpnMode::off), "ЗАПУСТИТЬ FULL VPN", S::disconnected, "bolt", true, "", false},
        {"connecting", stateOf(S::connecting), "ПОДКЛЮЧАЕМ FULL VPN…", S::connecting, "spinner", false,
         "Full VPN подключается — это может занять до 40 секунд", false},
        {"connecting, checking traffic", stateOf(S::connecting, VpnMode::gamingFirst, true), "ПОДКЛЮЧАЕМ FULL VPN…",
         S::connecting, "spinner", false, "Туннель поднят — проверяем, что трафик идёт", false},
        {"connecting another mode", stateOf(S::connecting, VpnMode::vorn), "ПОДКЛЮЧАЕМ VELTRIX…", S::connecting,
         "spinner", false, "Подключаем…", false},
        {"connected, proven", stateOf(S::connected), "ОТКЛЮЧИТЬ", S::connected, "check", false, "", true},
        {"connected, unproven", stateOf(S::connected, VpnMode::gamingFirst, true), "ОТКЛЮЧИТЬ", S::reconnecting, "bolt",
         false, "", true},
        {"reconnecting", stateOf(S::reconnecting), "ОТКЛЮЧИТЬ", S::reconnecting, "bolt", false, "", false},
        {"error without message", stateOf(S::error, VpnMode::off), "ЗАПУСТИТЬ FULL VPN", S::error, "bolt", true, "", false},
        {"error with message", stateOf(S::error, VpnMode::off, false, "Сервер не ответил"), "ЗАПУСТИТЬ FULL VPN",
         S::error, "bolt", false, "", false},
    };
    for (const Case& c : cases) {
        const HomeView view = homeViewFor(c.state);
        EXPECT_EQ(view.caption, c.caption) << c.name;
        EXPECT_EQ(view.buttonStatus, c.buttonStatus) << c.name;
        EXPECT_EQ(view.button.centre, c.centre) << c.name;
        EXPECT_EQ(view.hintTitle.has_value(), c.hint) << c.name;
        // A missing line and an empty one count as the same here.
        EXPECT_EQ(view.statusLine.value_or(""), c.statusLine) << c.name;
        EXPECT_EQ(view.daysCardOn, c.daysCard) << c.name;
    }
    const HomeView idle = homeViewFor(stateOf(S::disconnected, VpnMode::off));
    EXPECT_EQ(idle.hintTitle, "VPN не подключён");
    EXPECT_EQ(idle.hintText, "Чтобы интернет и YouTube шли через VPN, нажмите «ЗАПУСТИТЬ FULL VPN».");
    EXPECT_EQ(idle.button.ringColour, "purple");
}

// The hint quotes the caption of the button it points to, except for "ВЫБЕРИТЕ РЕЖИМ", which sends
// the user to the mode section instead. Connected Full VPN needs no card while Smart Routing does,
// and a true last argument suppresses the card even when disconnected.
TEST(HomeView, HintCardTexts) {
    EXPECT_EQ(accessVsTunnelCard(S::disconnected, VpnMode::gamingFirst, "ВЫБЕРИТЕ РЕЖИМ", false)->text,
              "Выберите режим в разделе «РЕЖИМ БОЯ».");
    EXPECT_EQ(accessVsTunnelCard(S::disconnected, VpnMode::gamingFirst, "В БОЙ", false)->text,
              "Чтобы подключиться, нажмите «В БОЙ».");
    EXPECT_EQ(accessVsTunnelCard(S::connected, VpnMode::vorn, "ОТКЛЮЧИТЬ", false)->title, "Smart Routing включён");
    EXPECT_FALSE(accessVsTunnelCard(S::connected, VpnMode::gamingFirst, "ОТКЛЮЧИТЬ", false));
    EXPECT_FALSE(accessVsTunnelCard(S::disconnected, VpnMode::gamingFirst, "ЗАПУСТИТЬ FULL VPN", true));
}

// The message is the same in every case, so the action alone decides the label; without an action
// there is no button.
TEST(HomeView, ErrorBannerAction) {
    const std::pair<VpnErrorAction, const char*> cases[] = {{VpnErrorAction::none, ""},
                                                             {VpnErrorAction::grantVpnPermission, "Разрешить VPN"},
                                                             {VpnErrorAction::openVpnSettings, "Открыть настройки VPN"}};
    for (const auto& [action, label] : cases) {
        const HomeView view = homeViewFor(stateOf(S::error, VpnMode::off, false, "x", action));
        EXPECT_EQ(view.errorActionLabel.value_or(""), label) << toString(action);
    }
}

// The flow runs against scripted fakes: the gate is asked first, then the disclosure, and only
// then the connection. A question with no queued answer stays open, which lets a test act in the
// middle of the flow.
class HomeFlowTest : public ::testing::Test {
protected:
    test::MemorySettings settings;
    std::shared_ptr<test::FakeConnection> connection = std::make_shared<test::FakeConnection>();
    std::shared_ptr<test::FakeGate> gate = std::make_shared<test::FakeGate>();
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    // Declared last and so destroyed first, while the settings and the fakes it works with still
    // exist.
    std::unique_ptr<HomeViewModel> home;

    void SetUp() override {
        home = std::make_unique<HomeViewModel>(HomeViewModel::Services{connection, gate, host, settings.source(), {}});
    }
    // A dialog left open would keep its flow suspended for ever.
    void TearDown() override {
        // The answer is no, so that a resumed flow ends without connecting, and draining the
        // events lets it finish before the members are destroyed.
        for (auto& question : gate->open) question.answer(false);
        for (auto& question : host->open) question.answer(false);
        VirtualClock::drainEvents();
    }
    // Draining runs the flow until it ends or waits on an open dialog, so the checks can follow at
    // once.
    void tap() {
        home->tapConnect();
        VirtualClock::drainEvents();
    }
};

// The acceptance is remembered. Both taps pass the gate and reach the connection, but the
// disclosure has a single answer and is shown once.
TEST_F(HomeFlowTest, LinkedAndAcceptedStartsFullVpnOnce) {
    gate->answers = {true, true};
    host->answers = {true};
    tap();
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode gaming"});
    connection->publish(S::disconnected, VpnMode::off);
    tap();
    EXPECT_EQ(host->disclosures.size(), 1u);
    EXPECT_EQ(connection->calls.size(), 2u);
}

// The first half also proves the order: a declined gate ends the flow before the disclosure
// appears.
TEST_F(HomeFlowTest, DecliningTheGateOrTheDisclosureStartsNothing) {
    gate->answers = {false};
    tap();
    EXPECT_TRUE(host->disclosures.empty());
    gate->answers = {true};
    host->answers = {false};
    tap();
    EXPECT_EQ(host->disclosures.size(), 1u);
    EXPECT_TRUE(connection->calls.empty());
}

TEST_F(HomeFlowTest, LeavingWhileADialogIsOpenStartsNoConnection) {
    // The gate's dialog is open when the screen goes.
    tap();
    ASSERT_EQ(gate->open.size(), 1u);
    // The view model stays alive but has been left, so a yes that arrives later must not carry the
    // flow on to the disclosure.
    home->leave();
    gate->open[0].answer(true);
    VirtualClock::drainEvents();
    EXPECT_TRUE(host->disclosures.empty());

    // The disclosure is open when the screen goes.
    SetUp();
    // Only the gate is answered; the disclosure has no answer queued and so stays open.
    gate->answers = {true};
    tap();
    ASSERT_EQ(host->open.size(), 1u);
    // This time the view model is destroyed while its flow waits, and the late answer must neither
    // use it nor start a connection.
    home.reset();
    host->open[0].answer(true);
    VirtualClock::drainEvents();
    EXPECT_TRUE(connection->calls.empty());
}

// Unproven and reconnecting tunnels count as up, so a tap turns them off without asking the gate.
// While connecting, a tap is ignored and the call count stays at 2.
TEST_F(HomeFlowTest, TapsWhileUpTurnOffAndWhileConnectingDoNothing) {
    connection->publish(S::connected, VpnMode::gamingFirst, true);
    tap();
    connection->publish(S::reconnecting);
    tap();
    EXPECT_EQ(connection->calls, (std::vector<std::string>{"toggle", "toggle"}));
    connection->publish(S::connecting);
    tap();
    EXPECT_EQ(gate->asked, 0);
    EXPECT_EQ(connection->calls.size(), 2u);
}

// The gate has no answer queued, so the first flow is still waiting when the second tap comes.
TEST_F(HomeFlowTest, ASecondTapWhileTheFlowWaitsOpensNoSecondDialog) {
    tap();
    tap();
    EXPECT_EQ(gate->asked, 1);
}

TEST_F(HomeFlowTest, ResumeOnlyWhileNoConnectionCameUp) {
    tap();
    ASSERT_TRUE(gate->lastResume);
    const std::pair<S, bool> cases[] = {
        {S::disconnected, true}, {S::error, true}, {S::connecting, false}, {S::connected, false}, {S::reconnecting, false}};
    // The callback handed to the gate is asked again after each change, so it has to look at the
    // present state and not at the one from the tap.
    for (const auto& [status, resume] : cases) {
        connection->publish(status);
        EXPECT_EQ(gate->lastResume(), resume) << toString(status);
    }
}

TEST_F(HomeFlowTest, UnreadableSettingsAreShownNotLost) {
    gate->answers = {true};
    // The gate is passed and the read fails after it, so the user gets a message and no connection
    // is made.
    settings.readFails = true;
    tap();
    EXPECT_EQ(host->snacks, std::vector<std::string>{HomeViewModel::kStorageFailedText});
    EXPECT_TRUE(connection->calls.empty());
    // The flow is not stuck: the next tap asks again.
    settings.readFails = false;
    gate->answers = {true};
    host->answers = {true};
    tap();
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode gaming"});
}

// Each action goes to the connection as its own call. The settings one also leaves a snack, here
// checked before the second action runs.
TEST_F(HomeFlowTest, ErrorActions) {
    connection->publish(stateOf(S::error, VpnMode::off, false, "x", VpnErrorAction::openVpnSettings));
    home->runErrorAction();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->snacks, std::vector<std::string>{HomeViewModel::kNoVpnSettingsText});
    connection->publish(stateOf(S::error, VpnMode::off, false, "x", VpnErrorAction::grantVpnPermission));
    home->runErrorAction();
    VirtualClock::drainEvents();
    EXPECT_EQ(connection->calls, (std::vector<std::string>{"openVpnSettings", "retryVpnPermission"}));
}

// One signal for each published state, sent during publish itself: no events are drained before
// the checks.
TEST_F(HomeFlowTest, ViewFollowsTheConnection) {
    int changes = 0;
    QObject::connect(home.get(), &HomeViewModel::viewChanged, [&] { ++changes; });
    connection->publish(S::connecting);
    EXPECT_EQ(home->caption(), QString::fromUtf8("ПОДКЛЮЧАЕМ FULL VPN…"));
    EXPECT_FALSE(home->buttonTappable());
    connection->publish(S::connected);
    EXPECT_EQ(home->buttonCentre(), QStringLiteral("check"));
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace vx
