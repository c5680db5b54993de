// The main road as a user walks it, in the product's own window: the real application root and
// screens over the sandbox backend, the real host on its thread starting the stand-in core. Driven
// by object names; a screenshot of each step goes to the build folder.

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include "app/account_gate/account_gate.h"
#include "app/backend/backend_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/deep_links/deep_link_intents.h"
#include "app/deep_links/deep_link_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/settings/storage_providers.h"
#include "app/ui/gate/root_gate.h"
#include "app/ui/gate/root_gate_watcher.h"
#include "app/ui/screens/main_road_screens.h"
#include "app/ui/screens/side_screens.h"
#include "app/ui/shell/app_root.h"
#include "app/ui/shell/file_picker_program_dialog.h"
#include "app/ui/shell/navigator.h"
#include "app/ui/shell/platform_seams.h"
#include "app/ui/shell/press_guard.h"
#include "core_host/data_folder.h"
#include "tests/support/eventually.h"
#include "tests/support/handed_links.h"
#include "tests/support/sandbox_connect_world.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_folder.h"
#include "tools/fake-core/scenario.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// What a screen, a connect or a stop may take on a loaded two-core machine under the sanitizers: a
// bound against a hang, never a speed that is judged.
constexpr std::chrono::milliseconds kLimit = 180s;

// Typed into the login field by signInThroughTheCabinet. The sandbox backend has to accept it, or
// the wait for the login screen to close fails.
constexpr const char* kDemoCode = "111111";
// Part of the object names on home: the card is "fullvpn_server_fi-hel" and its status line
// "fullvpn_server_fi-hel_status". The catalogue must hold this location even for a connect without
// a pick, since connect() waits for its card in both cases.
constexpr const char* kPicked = "fi-hel";

// The system's file dialog, answered as a user who picks one program would.
class PickingFilePicker final : public ui::FilePicker {
public:
    explicit PickingFilePicker(QString picked) : _picked(std::move(picked)) {}
    QCoro::Task<std::optional<QString>> pickFile(QString, QString nameFilter) override {
        // Kept so that a test can tell that the dialog was asked for, and with which filter. The
        // answer follows without suspending.
        filters.push_back(nameFilter);
        co_return _picked;
    }
    std::vector<QString> filters;

private:
    QString _picked;
};


// The application as its entry composes it, in a test window.
struct Road {
    // The members are built first, in their declared order. Then the body sets the overrides, the
    // bearer and the QML singletons, builds the screens and the watcher, starts the application
    // and loads the window. The overrides have to precede the screens and the start, which take
    // their providers from the same container.
    explicit Road(const std::string& run, std::shared_ptr<ui::FilePicker> picker = nullptr, QSize size = {480, 720})
        : run(run), harness(size) {
        ui::installProgramFileDialog(*world.container);
        if (picker) {
            // The lambda holds its own reference to the picker, so the application and the test
            // share one object and the test can read the filters afterwards.
            world.container->overrideWith(ui::filePickerProvider,
                                          [picker](const ProviderRef&) -> std::shared_ptr<ui::FilePicker> { return picker; });
        }
        world.container->overrideWith(deepLinkSourceProvider,
                                      [l = links](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return l; });
        // The bearer is one instance for the whole process. Roads run in one process would hand a
        // session on to the next, so it is cleared here and again in the destructor.
        SessionBearer::instance()->set(std::nullopt);
        world.bearer = SessionBearer::instance();
        harness.services().addSingleton("Gate", &gate);
        harness.services().addSingleton("Root", &root);
        screens = std::make_unique<ui::MainRoadScreens>(*world.container, harness.services(), gate);
        sideScreens = ui::SideScreens::over(*world.container, harness.services());
        harness.services().addSingleton("SideScreens", sideScreens.get());
        watcher = std::make_unique<ui::RootGateWatcher>(*world.container, gate);
        // Started but not awaited: the window is loaded while the start may still be running. That
        // is why each road first waits for a screen before it presses anything.
        spawn(root.run(), "application start");
        harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/Main.qml")));
        root.firstFrameDrawn();
        deepLinks = world.container->read(deepLinkProvider);
    }
    ~Road() {
        // The tunnel never outlives the test, whatever it saw.
        if (world.state().connection != ConnectionStatus::disconnected) {
            // Error and connecting count as "not disconnected" too, so a road that ended in a
            // failure also passes through here. It has to happen in the destructor's body, while
            // the container and the controller still exist.
            syncWait(world.controller().setMode(VpnMode::off), kLimit);
        }
        if (deepLinks) deepLinks->dispose();
        SessionBearer::instance()->set(std::nullopt);
    }
    // A link handed over to the running application.
    void openLink(const std::string& link) {
        // The handler is set by the application's side and may not be there yet when the
        // constructor returns, so the link is held back until there is something to call.
        ASSERT_TRUE(waitFor([&] { return static_cast<bool>(links->onLink); }));
        links->onLink(link);
    }
    // Reads the storage rather than the screen, so the link road can show that nothing was written
    // before the user answered.
    std::optional<std::string> storedAccount() {
        return syncWait(world.container->future(userStorageProvider))->account().chatId();
    }
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kLimit) {
        // Between two checks of the condition the Qt events are run for up to 20 ms. The window
        // lives on this thread, so a plain sleep would freeze the very screen that is waited for.
        // The condition may be called many times and must bear that.
        return eventually(condition, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    }
    bool shown(const char* name) { return harness.find(QString::fromLatin1(name)) != nullptr; }
    bool waitShown(const char* name, std::chrono::milliseconds limit = kLimit) {
        return waitFor([&] { return shown(name); }, limit);
    }
    QString textOf(const std::string& name) {
        QQuickItem* item = harness.find(QString::fromStdString(name));
        // A missing item gives the same empty string as an item without text. A wait for a given
        // text therefore also waits for its item, but an empty result does not prove that the item
        // is there.
        return item ? item->property("text").toString() : QString();
    }
    void shot(const std::string& step) {
        // Settling runs the window on before the picture is taken, so a short-lived state can be
        // gone by then. The file name joins run and step: "ok" and "8-connected" give
        // "road-ok-8-connected".
        harness.settle();
        harness.screenshot("road-" + run + "-" + step);
    }
    // Goes from home to the cabinet, to the login and back to home. An ASSERT returns from this
    // function alone, so a caller has to follow it with a check of HasFatalFailure(), or it would
    // go on with a road that is not signed in.
    void signInThroughTheCabinet() {
        ASSERT_TRUE(waitShown("homeScreen"));
        shot("1-home-signed-out");
        ASSERT_TRUE(click(QStringLiteral("profileStatusButton")));
        ASSERT_TRUE(waitShown("headerConnect"));
        shot("2-cabinet-signed-out");
        ASSERT_TRUE(click(QStringLiteral("headerConnect")));
        ASSERT_TRUE(waitShown("loginCodeField"));
        QQuickItem* field = harness.find(QStringLiteral("loginCodeField"));
        field->setProperty("text", QString::fromLatin1(kDemoCode));
        // Setting the text from code does not emit textEdited as typing does, so the signal is
        // raised by hand for whatever listens to the user's edits.
        QMetaObject::invokeMethod(field, "textEdited");
        scrollToEnd("loginScroll");
        shot("3-login-code");
        ASSERT_TRUE(click(QStringLiteral("loginSubmit")));
        // A successful sign-in closes the login screen and the cabinet shows the account.
        ASSERT_TRUE(waitFor([&] { return !shown("loginScreen") && textOf("headerStatus").startsWith(QString::fromUtf8("●")); }));
        shot("4-cabinet-signed-in");
        ASSERT_TRUE(click(QStringLiteral("backButton")));
        // Both conditions are needed: the callers go on to press items of home, which must not
        // happen while the cabinet is still there.
        ASSERT_TRUE(waitFor([&] { return shown("homeScreen") && !shown("personalCabinetScreen"); }));
    }
    // Without a pick the connect goes to the catalogue's default location.
    void connect(bool pick) {
        const std::string card = std::string("fullvpn_server_") + kPicked;
        // Waited for without a pick as well, so that the disc is not pressed before the locations
        // have arrived on home.
        ASSERT_TRUE(waitShown(card.c_str()));
        if (pick) {
            ASSERT_TRUE(click(QString::fromStdString(card)));
            ASSERT_TRUE(waitFor([&] { return textOf(card + "_status") == QString::fromUtf8("Выбрано"); }));
            shot("5-picked");
        }
        ASSERT_TRUE(click(QStringLiteral("connectDisc")));
        ASSERT_TRUE(waitShown("vpnDisclosureDialog"))
            << "dialog: " << textOf("dialogTitle").toStdString() << " / " << textOf("dialogText").toStdString()
            << "; caption: " << textOf("connectCaption").toStdString();
        shot("6-disclosure");
        // Clicked without letting the window settle, so the attempt is still seen before its proof.
        QQuickItem* accept = harness.find(QStringLiteral("disclosureAccept"));
        ASSERT_TRUE(accept);
        // This press bypasses click(), so it has to advance the clock itself. The point is the
        // middle of the button in window coordinates: a button of 120 by 40 whose corner is at
        // (60, 500) is pressed at (120, 520).
        pace();
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier,
                          accept->mapToScene(QPointF(accept->width() / 2, accept->height() / 2)).toPoint());
    }
    bool clickScrolled(const char* name) {
        pace();
        return harness.clickScrolled(QString::fromLatin1(name));
    }
    bool clickScrolled(const QString& name) {
        pace();
        return harness.clickScrolled(name);
    }
    // A person's next press comes after the double-click interval, which here runs on the window's
    // own virtual clock: unadvanced, every later press would be the second click of a double click.
    void pace() { harness.clock().advance(ui::PressGuard::interval() + std::chrono::milliseconds(1)); }
    bool click(const QString& name) {
        pace();
        return harness.click(name);
    }
    void scrollToEnd(const char* name) {
        QQuickItem* flick = harness.find(QString::fromLatin1(name));
        if (!flick) return;
        // The end is the content's height less the visible height: 900 in a view of 600 scrolls to
        // 300, while 500 in the same view would give -100 and is held at 0. The height is read
        // once, so text that is still being laid out must settle before the call.
        flick->setProperty("contentY", std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height()));
        harness.settle();
    }

    std::string run;
    // The same object is given to the application through deepLinkSourceProvider, which is how
    // openLink reaches the running service.
    std::shared_ptr<HandedLinks> links = std::make_shared<HandedLinks>();
    SandboxConnectWorld world;
    ScreenHarness harness;
    ui::RootGate gate;
    // The initializer uses world.container, so world has to stay declared above this member.
    ui::AppRoot root{*world.container};
    std::unique_ptr<ui::MainRoadScreens> screens;
    std::unique_ptr<ui::SideScreens> sideScreens;
    std::unique_ptr<ui::RootGateWatcher> watcher;
    std::shared_ptr<DeepLinkService> deepLinks;
};

TEST(RoadEndToEnd, SignInPickConnectSeeItProvenAndSwitchOff) {
    Road road("ok");
    // Compares identity, not content: the client must use the very bearer that the sign-in fills
    // and that the other roads check after a logout.
    ASSERT_EQ(road.world.container->read(apiClientProvider)->bearer(), SessionBearer::instance());
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<ConnectionStatus> seen;
    // Subscribed before the connect so that the first change is not missed. Repeats are dropped:
    // connecting, connecting, connected is kept as connecting, connected.
    Subscription states = road.world.container->listen(vpnProvider, [&](const VpnState& state) {
        if (seen.empty() || seen.back() != state.connection) seen.push_back(state.connection);
    });
    road.connect(true);
    ASSERT_FALSE(HasFatalFailure());

    const std::string status = std::string("fullvpn_server_") + kPicked + "_status";
    bool unprovenShot = false;
    bool connectedBeforeProof = false;
    // The condition is also the observer: on each poll it compares the caption with the proof in
    // the log, and it takes one picture of the attempt. Events run between the polls, so both
    // values belong to the same moment. The checks inside are EXPECTs, because an ASSERT cannot
    // return from a lambda that yields a bool.
    ASSERT_TRUE(road.waitFor(
        [&] {
            const bool proven = road.world.log.contains("event=first_payload_verified");
            const bool connected = road.textOf(status) == QString::fromUtf8("Подключено");
            if (connected && !proven) connectedBeforeProof = true;
            if (!proven && !unprovenShot && road.world.state().connection == ConnectionStatus::connecting) {
                unprovenShot = true;
                EXPECT_EQ(road.textOf("connectCaption"), QString::fromUtf8("ПОДКЛЮЧАЕМ FULL VPN…"));
                // Grabbed at once: a settled shot would already show the proven tunnel.
                road.harness.window().grabWindow().save(QStringLiteral(VX_SCREENSHOT_DIR "/road-ok-7-connecting.png"));
            }
            return connected;
        },
        kLimit))
        << road.textOf("homeErrorText").toStdString();
    // The callback writes to a local vector by reference, so it must not stay subscribed beyond
    // this test. Cancelling here also keeps the later switch-off out of the list.
    states.cancel();
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(std::find(seen.begin(), seen.end(), ConnectionStatus::connecting), seen.end());
    EXPECT_EQ(seen.back(), ConnectionStatus::connected);
    EXPECT_TRUE(unprovenShot) << "the attempt is seen on screen before its proof";
    EXPECT_FALSE(connectedBeforeProof) << "\"connected\" is shown only after the proof";
    EXPECT_TRUE(road.shown("profile-vpn-badge"));
    EXPECT_EQ(road.textOf("connectCaption"), QString::fromUtf8("ОТКЛЮЧИТЬ"));
    // The log line alone is not taken as proof: the first echo server must have received at least
    // one request.
    EXPECT_GE(road.world.probes.firstEcho->requestCount(), 1);
    road.shot("8-connected");

    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("connectCaption") == QString::fromUtf8("ЗАПУСТИТЬ FULL VPN"); }));
    EXPECT_EQ(road.world.state().connection, ConnectionStatus::disconnected);
    EXPECT_FALSE(road.shown("profile-vpn-badge"));
    // Asks the core itself, so a window that merely says "off" over a running core would fail
    // here.
    EXPECT_FALSE(syncWait(road.world.container->read(vpnCoreProvider)->isOurVpnRunning(), kLimit));
    road.shot("9-disconnected");
    EXPECT_TRUE(road.world.api->unexpectedRequests().empty());
}

TEST(RoadEndToEnd, LoggingOutInTheSettingsLeadsBackToTheLoginScreen) {
    Road road("logout");
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(road.click(QStringLiteral("profileStatusButton")));
    ASSERT_TRUE(road.waitShown("settingsRow"));
    ASSERT_TRUE(road.clickScrolled("settingsRow"));
    ASSERT_TRUE(road.waitShown("logoutButton")) << "settings shown: " << road.shown("settingsScreen");
    road.shot("1-settings-signed-in");

    ASSERT_TRUE(road.clickScrolled("logoutButton"));
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("snackBarText") == QString::fromUtf8("Вы вышли из аккаунта."); }))
        << road.textOf("snackBarText").toStdString();
    EXPECT_FALSE(road.shown("logoutButton"));
    // Has to be checked while the road exists, since its destructor clears the same bearer and
    // would hide a session left behind.
    EXPECT_EQ(SessionBearer::instance()->token(), std::nullopt) << "the session goes with the account";
    road.shot("2-settings-signed-out");

    ASSERT_TRUE(road.clickScrolled("loginButton"));
    ASSERT_TRUE(road.waitShown("loginScreen"));
    EXPECT_TRUE(road.waitShown("loginCodeField"));
    road.shot("3-login");
    EXPECT_TRUE(road.world.api->unexpectedRequests().empty());
}

TEST(RoadEndToEnd, AWrongExitShowsTheFailureWithTheCoreStopped) {
    Road road("wrong-exit");
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    // The issued node sits on another loopback address than the one the echo servers see.
    road.world.backend.fullVpn().script("700100200", "", sandbox::IssueScript{.server = "127.0.0.9"});
    // The scripted node has to be in place before this call, since a node already issued would not
    // carry the wrong address.
    road.connect(false);
    ASSERT_FALSE(HasFatalFailure());

    const QString failure = QString::fromUtf8(
        "Соединение установилось, но трафик через него не идёт — похоже, эта сеть блокирует наши серверы. VPN "
        "отключён, обычный интернет восстановлен.");
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("homeErrorText") == failure; }))
        << road.textOf("homeErrorText").toStdString() << " / state " << static_cast<int>(road.world.state().connection)
        << " " << road.world.state().errorMessage.value_or("");
    // The attempt ends in error, not in disconnected, though the core must be stopped as the check
    // below shows. The two are separate facts: the state keeps the failure on screen, while the
    // core's answer tells whether a tunnel is left.
    EXPECT_EQ(road.world.state().connection, ConnectionStatus::error);
    EXPECT_FALSE(road.shown("profile-vpn-badge"));
    EXPECT_NE(road.textOf("connectCaption"), QString::fromUtf8("ОТКЛЮЧИТЬ"));
    EXPECT_FALSE(syncWait(road.world.container->read(vpnCoreProvider)->isOurVpnRunning(), kLimit));
    EXPECT_NE(road.world.sessionLog().find("[stop_cause] full_datapath_unverified"), std::string::npos);
    road.scrollToEnd("homeScroll");
    road.shot("7-failure");
}

// The stand-in core's tunnel adapter carries its DNS server, as the real one does, so the DNS
// check finds nothing wrong and no banner asks to reconnect; an adapter without one still gets it.
void dnsBannerRoad(QSize size) {
    const QString banner = QString::fromUtf8(
        "Подключено, но настроить DNS Windows для туннеля не удалось: повторное открытие сайтов может задерживаться до "
        "11 секунд. Переподключитесь.");
    // The size goes into the run's name, "dns-480x720" or "dns-380x560", so the pictures of the
    // two tests do not overwrite each other.
    Road road("dns-" + std::to_string(size.width()) + "x" + std::to_string(size.height()), nullptr, size);
    road.signInThroughTheCabinet();
    // HasFatalFailure is a static member of the test class and needs its full name here, because
    // this is a free function.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    road.connect(false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // Waiting for the log line puts the DNS check behind us. The missing banner is then judged
    // after the check; waiting for the caption alone might look too early.
    ASSERT_TRUE(road.waitFor([&] { return road.world.log.contains("Windows DNS rule: installed"); }))
        << road.textOf("homeErrorText").toStdString();
    EXPECT_NE(road.world.sessionLog().find("[dns_policy] installed . -> 172.19.0.2;"), std::string::npos)
        << road.world.sessionLog();
    EXPECT_EQ(road.textOf("connectCaption"), QString::fromUtf8("ОТКЛЮЧИТЬ"));
    EXPECT_FALSE(road.shown("homeErrorText")) << road.textOf("homeErrorText").toStdString();
    road.shot("1-connected-no-banner");

    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    // The core has to be down before its scenario is rewritten, because the new file is meant for
    // the next start.
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("connectCaption") == QString::fromUtf8("ЗАПУСТИТЬ FULL VPN"); }));
    // The next start brings the adapter up without any server.
    WriteAll(host::OpenDataFolder(*road.world.platform)->Path() / fake_core::kScenarioFile, R"({"tunnel_dns": []})");
    // The disc is pressed directly this time. The disclosure was accepted on the first connect and
    // is not shown again, so connect() would wait for its dialog in vain.
    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("homeErrorText") == banner; }))
        << road.textOf("homeErrorText").toStdString();
    EXPECT_TRUE(road.world.log.contains("Windows DNS rule: no_tunnel_dns"));
    // The same text item carries failures and this warning. The state tells them apart: here the
    // tunnel stays up.
    EXPECT_EQ(road.world.state().connection, ConnectionStatus::connected);
    // The banner's own lines first, then the column's end is known.
    road.harness.settle();
    road.scrollToEnd("homeScroll");
    road.shot("2-connected-adapter-without-dns");
    // Off again before the next health check of the connected tunnel comes due.
    road.harness.find(QStringLiteral("homeScroll"))->setProperty("contentY", 0);
    road.harness.settle();
    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("connectCaption") == QString::fromUtf8("ЗАПУСТИТЬ FULL VPN"); }));
    // A health check that came due while connected ends after its first pause; the world must
    // not end under it.
    EXPECT_TRUE(road.waitFor(
        [&] { return !road.world.log.contains("START gen=") || road.world.log.contains("END gen="); }));
    EXPECT_TRUE(road.world.api->unexpectedRequests().empty());
}

TEST(RoadEndToEnd, TheDnsBannerShowsOnlyWhenTheTunnelAdapterHasNoDnsServerWide) { dnsBannerRoad(QSize(480, 720)); }
TEST(RoadEndToEnd, TheDnsBannerShowsOnlyWhenTheTunnelAdapterHasNoDnsServerNarrow) { dnsBannerRoad(QSize(380, 560)); }

// Rules of the configuration the stand-in core received that send traffic past the tunnel.
std::vector<Json> directRules(const std::string& configuration) {
    // With exceptions switched off, text that cannot be parsed gives a value that is no object, so
    // the result is an empty list. The caller's expectations then fail in the ordinary way instead
    // of the test ending in a parse exception.
    const Json parsed = Json::parse(configuration, nullptr, false);
    std::vector<Json> rules;
    if (!parsed.is_object() || !parsed.contains("route")) return rules;
    for (const Json& rule : parsed["route"].value("rules", Json::array())) {
        // Of two rules, one with the outbound "direct" and one with another outbound or none, just
        // the first is kept.
        if (rule.is_object() && rule.value("outbound", "") == "direct") rules.push_back(rule);
    }
    return rules;
}

// True as soon as one string under the key, in any of the rules, satisfies the match. A rule
// without the key counts as an empty list and entries that are not strings are passed over, so a
// differently built rule does no harm.
bool anyListHolds(const std::vector<Json>& rules, const char* key, const std::function<bool(const std::string&)>& match) {
    for (const Json& rule : rules) {
        for (const Json& item : rule.value(key, Json::array())) {
            if (item.is_string() && match(item.get<std::string>())) return true;
        }
    }
    return false;
}

TEST(RoadEndToEnd, ASiteAndAProgramAddedOnTheExceptionsScreenReachTheCore) {
    const QString program = QStringLiteral("C:\\Program Files\\VoiceChat\\voicechat.exe");
    const auto picker = std::make_shared<PickingFilePicker>(program);
    Road road("exceptions", picker);
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(road.click(QStringLiteral("profileStatusButton")));
    ASSERT_TRUE(road.waitShown("settingsRow"));
    ASSERT_TRUE(road.clickScrolled("settingsRow"));
    ASSERT_TRUE(road.waitShown("exceptionsTile")) << "the sandbox opens exceptions to the demo account";
    ASSERT_TRUE(road.clickScrolled("exceptionsTile"));
    ASSERT_TRUE(road.waitShown("masterTile"));
    QQuickItem* master = road.harness.find(QStringLiteral("masterTile"));
    // The switch may already be on, and a blind press would then turn the exceptions off.
    if (!master->property("checked").toBool()) {
        ASSERT_TRUE(road.clickScrolled("masterTileSwitch"));
        ASSERT_TRUE(road.waitFor([&] { return master->property("checked").toBool(); }));
    }

    ASSERT_TRUE(road.clickScrolled("addSiteButton"));
    ASSERT_TRUE(road.waitShown("siteField"));
    road.harness.find(QStringLiteral("siteField"))->setProperty("text", QStringLiteral("example.org"));
    road.shot("7-site-typed");
    ASSERT_TRUE(road.click(QStringLiteral("siteAdd")));
    ASSERT_TRUE(road.waitFor([&] { return !road.shown("siteField"); }))
        << road.textOf("siteHint").toStdString();

    ASSERT_TRUE(road.clickScrolled("addProgramButton"));
    ASSERT_TRUE(road.waitFor([&] { return !picker->filters.empty(); }));
    // Comparing the whole vector checks two things: the dialog was asked for exactly once, and it
    // offered programs.
    EXPECT_EQ(picker->filters, std::vector<QString>{QString::fromUtf8("Программа (*.exe)")});
    // A refusal would come as a snackbar and leave the list empty.
    QObject* screenModel = qvariant_cast<QObject*>(road.harness.find(QStringLiteral("vpnExceptionsScreen"))->property("model"));
    ASSERT_TRUE(road.waitFor([&] { return screenModel->property("programs").toList().size() == 1; }))
        << road.textOf("snackBarText").toStdString();
    road.shot("8-exceptions-added");

    // The stand-in core keeps what it is started with.
    const std::filesystem::path data = host::OpenDataFolder(*road.world.platform)->Path();
    WriteAll(data / fake_core::kScenarioFile, R"({"steps": [{"keep_config": true}, {"start_line": true}]})");
    // Back through the settings and the cabinet, each back once the screen before has gone.
    const ui::Navigator& stack = road.harness.services().navigator();
    while (stack.depth() > 0) {
        // Taken before the press, so the wait has a fixed value to compare with: from 3 it goes on
        // at 2. The loop ends at 0, with home alone left, however many screens were opened on the
        // way.
        const int depth = stack.depth();
        ASSERT_TRUE(road.click(QStringLiteral("backButton")));
        ASSERT_TRUE(road.waitFor([&] { return stack.depth() < depth; }));
    }
    ASSERT_TRUE(road.waitShown("homeScreen"));
    road.connect(false);
    ASSERT_FALSE(HasFatalFailure());
    // The file read below is written by the core when it starts, so the connect must have come
    // through first.
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("connectCaption") == QString::fromUtf8("ОТКЛЮЧИТЬ"); }))
        << road.textOf("homeErrorText").toStdString();

    const std::filesystem::path received = data / fake_core::kReceivedConfigFile;
    ASSERT_TRUE(std::filesystem::exists(received));
    const std::vector<Json> direct = directRules(ReadAll(received));
    EXPECT_TRUE(anyListHolds(direct, "domain_suffix", [](const std::string& d) { return d == "example.org"; }));
    // The entry is a regular expression, in which the backslashes and the dot of a Windows path
    // are escaped. The plain path would not be found in it, so the program's name is looked for
    // instead.
    EXPECT_TRUE(anyListHolds(direct, "process_path_regex",
                             [](const std::string& p) { return p.find("voicechat") != std::string::npos; }));
    road.shot("9-connected");

    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("connectCaption") == QString::fromUtf8("ЗАПУСТИТЬ FULL VPN"); }));
    EXPECT_TRUE(road.world.api->unexpectedRequests().empty());
}

// Links handed to the running window: a mode link while signed out is confirmed and then meets
// the account gate; an import link while signed in names the account it links, and confirming
// it switches the device to that account.
TEST(RoadEndToEnd, LinksAskBeforeTheyChangeTheModeOrTheAccount) {
    Road road("links");
    ASSERT_TRUE(road.waitShown("homeScreen"));
    road.openLink("veltrix://mode?to=gaming");
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("dialogTitle") == QString::fromUtf8("Подключить Full VPN?"); }));
    road.shot("1-mode-link");
    ASSERT_TRUE(road.click(QStringLiteral("dialogConfirm")));
    // Both dialogs use the same object names, so the title is what shows that the first has given
    // way to the account gate's.
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("dialogTitle") == QString::fromUtf8(AccountGate::kTitle); }))
        << road.textOf("dialogTitle").toStdString();
    EXPECT_EQ(road.textOf("dialogText"), QString::fromUtf8(AccountGate::kSignInText));
    road.shot("2-the-gate-asks");
    ASSERT_TRUE(road.click(QStringLiteral("dialogCancel")));
    ASSERT_TRUE(road.waitFor([&] { return !road.shown("dialogTitle"); }));
    EXPECT_EQ(road.world.state().connection, ConnectionStatus::disconnected);

    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<std::string> before = road.storedAccount();
    ASSERT_TRUE(before);
    // The link must name an account other than the stored one, or there would be no switch to
    // confirm. A stored 700100999 gives 700100998; any other id gives 700100999.
    const std::string other = *before == "700100999" ? "700100998" : "700100999";
    road.openLink("veltrix://import?chat=" + other + "&mode=off");
    ASSERT_TRUE(road.waitFor([&] { return road.textOf("dialogTitle") == QString::fromUtf8("Сменить аккаунт?"); }));
    EXPECT_TRUE(road.textOf("dialogText").contains(QString::fromStdString(other)));
    EXPECT_EQ(road.storedAccount(), before) << "nothing changes before the answer";
    road.shot("3-import-link");
    ASSERT_TRUE(road.click(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(road.waitFor([&] { return road.storedAccount() == other; }));
    EXPECT_EQ(SessionBearer::instance()->token(), std::nullopt) << "the old account's session goes";
    road.shot("4-switched");
    EXPECT_TRUE(road.world.api->unexpectedRequests().empty());
}

// The disclosure dialog is open when a login link replaces home: it goes with home, answered as
// declined, so nothing starts; on home again the next tap asks again and connects.
TEST(RoadEndToEnd, ADisclosureOpenWhenHomeIsReplacedGoesWithItAndStartsNothing) {
    Road road("home-left");
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    // The callback reads this flag to sort the states: any state but disconnected that arrives
    // while it is false marks a connect nobody asked for.
    bool tappedAgain = false;
    bool connectingEarly = false;
    Subscription states = road.world.container->listen(vpnProvider, [&](const VpnState& state) {
        if (state.connection != ConnectionStatus::disconnected && !tappedAgain) connectingEarly = true;
    });
    ASSERT_TRUE(road.waitShown("connectDisc"));
    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitShown("vpnDisclosureDialog"));
    road.openLink("veltrix://login?code=LINKCODE1");
    ASSERT_TRUE(road.waitFor([&] { return road.gate.current() == ui::RootScreen::loginLink; }));
    EXPECT_TRUE(road.waitFor([&] { return road.harness.find(QStringLiteral("vpnDisclosureDialog")) == nullptr; }))
        << "the dialog goes with home";
    road.shot("1-login-without-home-dialog");
    road.harness.settle();
    // Losing the dialog must not be stored as consent, or the next tap would connect without
    // asking.
    EXPECT_FALSE(syncWait(road.world.container->future(userStorageProvider))->device().vpnDisclosureAccepted());

    // Stands in for the end of the login: with the intent cleared, the gate leads back to home.
    road.world.container->set(loginLinkIntentProvider, std::nullopt);
    ASSERT_TRUE(road.waitShown("homeScreen"));
    // Set before the press, because the connecting state may arrive while the press is still being
    // handled and would otherwise count as too early.
    tappedAgain = true;
    ASSERT_TRUE(road.waitShown("connectDisc"));
    ASSERT_TRUE(road.click(QStringLiteral("connectDisc")));
    ASSERT_TRUE(road.waitShown("disclosureAccept")) << "asked again";
    ASSERT_TRUE(road.click(QStringLiteral("disclosureAccept")));
    EXPECT_TRUE(road.waitFor([&] { return road.world.state().connection == ConnectionStatus::connected; }))
        << road.textOf("homeErrorText").toStdString();
    EXPECT_FALSE(connectingEarly) << "only the tap on the home shown again connects";
    states.cancel();
}

// A tunnel the user had on is gone while the window is minimised (the core ended from outside):
// restoring the window reconnects it; a focus change does not.
TEST(RoadEndToEnd, RestoringTheWindowReconnectsATunnelThatIsGone) {
    Road road("watchdog");
    road.signInThroughTheCabinet();
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<UserStorage> stored = syncWait(road.world.container->future(userStorageProvider));
    // The stored mode says that the user had the tunnel on while the state says disconnected.
    // Together they make a lost tunnel without one having been started.
    syncWait(stored->preferences().setLastMode("gaming"));
    ASSERT_EQ(road.world.state().connection, ConnectionStatus::disconnected);
    const std::string check = "survival check (ReconnectTrigger.userOpenedApp)";

    QWindow other;
    other.resize(120, 80);
    other.show();
    other.requestActivate();
    // Activation is asked of the window system and comes later, so each change of focus is
    // awaited. Without that the road might never have lost the focus, and the check below would
    // prove nothing.
    ASSERT_TRUE(road.waitFor([&] { return other.isActive(); }));
    road.harness.window().requestActivate();
    ASSERT_TRUE(road.waitFor([&] { return road.harness.window().isActive(); }));
    road.harness.settle();
    other.hide();
    EXPECT_FALSE(road.world.log.contains(check)) << "a focus change is no return";
    EXPECT_EQ(road.world.state().connection, ConnectionStatus::disconnected);

    road.harness.window().showMinimized();
    // The window must have been really minimised before it is restored, or the two requests could
    // pass without a return to notice.
    ASSERT_TRUE(road.waitFor([&] { return road.harness.window().visibility() == QWindow::Minimized; }));
    road.harness.window().showNormal();
    ASSERT_TRUE(road.waitFor([&] { return road.world.log.contains(check); }));
    // Nothing is pressed here: the connect has to come from the restored window alone. The road's
    // destructor switches the tunnel off afterwards.
    EXPECT_TRUE(road.waitFor([&] { return road.world.state().connection == ConnectionStatus::connected; }))
        << road.textOf("homeErrorText").toStdString();
    road.shot("reconnected");
}

}  // namespace
}  // namespace vx::test
