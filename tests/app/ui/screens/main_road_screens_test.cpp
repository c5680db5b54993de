// The screens of the main road in a real window: each loads, shows its view model's texts and
// reacts to it; screenshots at both window sizes go to the build folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QTest>

#include "app/backend/api_exception.h"
#include "app/deep_links/deep_link_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/screen_models/home_status_view_model.h"
#include "app/screen_models/home_view_model.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/server_picker_view_model.h"
#include "app/settings/storage_providers.h"
#include "app/ui/screens/cabinet_screen_factory.h"
#include "app/ui/screens/link_confirmations.h"
#include "app/ui/screens/login_screen_factory.h"
#include "app/ui/screens/shell_screen_host.h"
#include "app/ui/shell/snack_bar_host.h"
#include "tests/support/control_smoke.h"
#include "tests/support/eventually.h"
#include "tests/support/handed_links.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/screen_fakes.h"
#include "tests/support/screen_harness.h"

namespace vx::ui {
namespace {

using namespace std::chrono_literals;
using test::HandedLinks;

// Runs the shell and its screens in a test window over faked services and checks what a user would
// see and what the fakes were asked. Most tests build a ScreensWorld, which wires the view models
// and screen factories to the fakes, registers them under the names the QML uses and then loads
// this shell with a chosen screen at the bottom. A test changes a fake or a field, publishes or
// refreshes, lets the harness settle and finds items by object name. Time is the harness's own
// clock, so a test has to advance it between presses that are not meant as a double click. The
// link test builds its own provider container instead, and the double press and smoke tests use a
// fresh world for each run.
const QUrl kShell(QStringLiteral("qrc:/Veltrix/shell/AppShell.qml"));

// Notes the link first and then refuses it, so a test can count the tries and also see what the
// screen says when no browser takes the link.
class RecordingLinks final : public LinkOpener {
public:
    std::vector<QString> opened;
    bool open(const QUrl& link) override {
        opened.push_back(link.toString());
        return false;
    }
};

// Keeps copied text in memory, away from the system clipboard. One instance is shared by the hosts
// of a world, so trace() sees a copy made through whichever of them.
class StillClipboard final : public ClipboardAccess {
public:
    QString held;
    void setText(const QString& text) override { held = text; }
    QString text() const override { return held; }
};

// The catalog `times` over: each copy's locations are locations of their own.
Json locationsBody(int times = 1) {
    // Five locations: "auto" is the default and "nl-ams" is the one that is not available. The
    // picker does not keep this order: the keyboard test finds "auto" after the four cities.
    const Json demo = {{{"location_id", "auto"}, {"country", "ee"}, {"city", "Tallinn"}, {"available", true}, {"default", true}},
                       {{"location_id", "de-fra"}, {"country", "de"}, {"city", "Frankfurt"}, {"available", true}},
                       {{"location_id", "fi-hel"}, {"country", "fi"}, {"city", "Helsinki"}, {"available", true}},
                       {{"location_id", "nl-ams"}, {"country", "nl"}, {"city", "Amsterdam"}, {"available", false}},
                       {{"location_id", "se-sto"}, {"country", "se"}, {"city", "Stockholm"}, {"available", true}}};
    Json locations = Json::array();
    // The first round keeps the ids as they are; a later one adds its number, so with two rounds
    // "de-fra" is followed later by "de-fra-2". Eighty rounds give 400 locations. A zero gives an
    // empty list.
    for (int copy = 0; copy < times; ++copy) {
        for (Json location : demo) {
            if (copy > 0) {
                location["location_id"] = location["location_id"].get<std::string>() + "-" + std::to_string(copy + 1);
                // Clears the flag on the copies of "auto", so however long the catalog gets, it
                // has a single default.
                location["default"] = false;
            }
            locations.push_back(std::move(location));
        }
    }
    return Json{{"status", "ok"}, {"locations", std::move(locations)}};
}

// One window with the shell, the home screen at its bottom and every service faked.
struct ScreensWorld {
    // `base`: the screen at the bottom of the stack, as "<folder>/<type>" under screens/.
    explicit ScreensWorld(QSize size, const std::string& base = "home/HomeScreen", int locationTimes = 1)
        : harness(size) {
        // The clock comes first: the storage is built with it, and the expiry below is counted
        // from it. Taking the harness's clock means that advancing it moves the services and the
        // screens together.
        settings.clock = harness.clockHandle();
        settings.storage = std::make_shared<UserStorage>(settings.store, settings.clock, settings.bearer);
        settings.signIn("700100200");
        // The hour on top keeps the remaining time clear of a day boundary: small advances in a
        // test still leave twelve whole days.
        expiresAt = settings.clock->utcNow() + 12 * 24h + 1h;
        settings.bearer->set("token-1");

        LocationController::Services located;
        // The count is captured by value because the controller keeps this function and can call
        // it after the constructor has returned. The answer is rebuilt from the catalog at each
        // fetch.
        located.fetch = [locationTimes]() -> QCoro::Task<LocationsAnswer> {
            co_return LocationsAnswer{locationsBody(locationTimes), 200};
        };
        located.store = [store = settings.store]() -> QCoro::Task<std::shared_ptr<SettingsStore>> { co_return store; };
        located.clock = settings.clock;
        locations = LocationController::create(std::move(located));

        // Built before the view models, since they take a copy of this pointer. Its links and
        // clipboard are the recording ones, so what a screen opens or copies ends up in the trace.
        host = std::make_shared<ShellScreenHost>(harness.services(), links, clipboard);
        home = std::make_unique<HomeViewModel>(HomeViewModel::Services{connection, gate, host, settings.source(), {}});
        picker = std::make_unique<ServerPickerViewModel>(ServerPickerViewModel::Services{
            locations, connection, settings.bearer, [this] { return settings.storage; }, [] { return false; }, host,
            settings.clock});
        // The lambdas below read `expiresAt` and `update` when they are called, not now. A test
        // can therefore change either field and call refresh() to have the screen follow. They
        // capture `this`, so a world has to stay where it was built.
        status = std::make_unique<HomeStatusViewModel>(HomeStatusViewModel::Services{
            connection,
            [this] { return settings.storage; },
            [] {
                // The tier is always full here. What varies between tests is the expiry and the
                // update, not the kind of subscription.
                SubscriptionStatus full;
                full.tier = SubscriptionTier::full;
                return AsyncValue<SubscriptionStatus>::data(full);
            },
            [this] {
                return AsyncValue<ActiveTariffRemainingDays>::data({ActiveTariffProduct::fullVpn, expiresAt, true});
            },
            [this] { return update; },
            {},
            host,
            settings.clock});

        // Sign-in works on the storage that is already loaded, so reloading it and clearing the
        // login link have nothing to do here. The answers come from `auth`, whose `logins` a test
        // fills before it submits a code.
        LoginViewModel::Services loginServices;
        loginServices.auth = auth;
        loginServices.storage = settings.source();
        loginServices.loadedStorage = [this] { return settings.storage; };
        loginServices.reloadStorage = [] {};
        loginServices.clearLoginLink = [] {};
        loginServices.connection = connection;
        // The factory is given a way to make hosts rather than the shared host. The hosts it makes
        // still use the same links and clipboard, so the records stay in one place.
        logins = std::make_unique<LoginScreenFactory>(loginServices, [this] {
            return std::make_shared<ShellScreenHost>(harness.services(), links, clipboard);
        });
        // Set after the factory exists, because the sink calls into it. It carries a login request
        // from the host over to the factory that makes the login screen.
        host->setLoginActionSink([this](LoginRequest request) { logins->expect(std::move(request)); });
        cabinets = std::make_unique<CabinetScreenFactory>(
            [this] {
                // Counts how often services for a cabinet were asked for. Two openings give 2,
                // which is how a test tells that the second did not reuse the first one's model.
                ++cabinetsMade;
                const auto exitStorage = settings.source();
                return PersonalCabinetServices{
                    .storage = settings.source(),
                    .reloadStorage = [] {},
                    .status = [this]() -> QCoro::Task<std::optional<CabinetStatus>> {
                        co_return CabinetStatus{CabinetTier::full, std::nullopt, settings.clock->utcNow() + 12 * 24h, false};
                    },
                    .logPath = []() -> QCoro::Task<std::optional<std::string>> { co_return std::nullopt; },
                    .device = {.name = "DESKTOP-7Q2", .system = "Windows 11", .architecture = "x86_64"},
                    .clock = settings.clock,
                    .exit = {.storage = exitStorage,
                             .revokeRemote = [](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> { co_return true; },
                             .switchVpnOff = []() -> QCoro::Task<> { co_return; },
                             .logoutLocally = [](std::shared_ptr<UserStorage>) -> QCoro::Task<> { co_return; },
                             .clock = settings.clock},
                    .copyText = [](std::string) {}};
            },
            [this] { return std::make_shared<ShellScreenHost>(harness.services(), links, clipboard); });

        // The services receive plain pointers while the world keeps the ownership. They have to be
        // registered before the shell is loaded below, since the screens look them up by these
        // names.
        harness.services().addSingleton("Home", home.get());
        harness.services().addSingleton("ServerPicker", picker.get());
        harness.services().addSingleton("HomeStatus", status.get());
        harness.services().addSingleton("LoginScreens", logins.get());
        harness.services().addSingleton("Cabinets", cabinets.get());

        // Splits the base at its slash: "update/UpdateRequiredScreen" becomes an import of
        // screens/update and the body "UpdateRequiredScreen {}". The slash is a precondition:
        // without one, the whole text would serve as both folder and type.
        const std::size_t slash = base.find('/');
        const std::string source = "import QtQuick\nimport \"qrc:/Veltrix/screens/" + base.substr(0, slash) + "\"\n" +
                                   base.substr(slash + 1) + " {}\n";
        // The engine is the parent, so the component lives as long as the engine and needs no
        // delete here. The URL given with the data is what relative names in the source would be
        // resolved against.
        auto* bottom = new QQmlComponent(&harness.engine(), &harness.engine());
        bottom->setData(QByteArray::fromStdString(source), QUrl(QStringLiteral("qrc:/Veltrix/test/")));
        // The component goes in as an initial property, so the shell has its bottom screen from
        // the start and nothing has to be pushed. That is why the navigator's depth is 0 while the
        // base screen shows.
        shell = harness.load(kShell, {{QStringLiteral("baseScreen"), QVariant::fromValue(bottom)}});
        harness.settle();
    }

    // A missing item gives a text such as "<missing homeTitle>" instead of a null access, so a
    // failed comparison names the item that was not there.
    QString textOf(const char* name) {
        QQuickItem* item = harness.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }
    void scrollToEnd(const char* name) {
        QQuickItem* flick = harness.find(QString::fromLatin1(name));
        if (!flick) return;
        // The last scroll position is the content's height less the view's: content of 900 in a
        // view of 560 ends at 340. Content shorter than its view would give a negative number,
        // hence the floor of 0 below.
        const qreal end = flick->property("contentHeight").toReal() - flick->height();
        flick->setProperty("contentY", std::max<qreal>(0, end));
        harness.settle();
    }
    // What the fakes were asked, for telling one way of pressing from another.
    QStringList trace() const {
        // The lines are grouped by fake, not ordered in time: connection calls, then sign-ins,
        // links and the clipboard. Two traces can be compared for what was done, but not for which
        // kind of call came first.
        QStringList out;
        for (const std::string& call : connection->calls) out << QString::fromStdString("connection " + call);
        for (const std::string& call : auth->calls) out << QString::fromStdString("sign-in " + call);
        for (const QString& link : links->opened) out << QStringLiteral("link ") + link;
        if (!clipboard->held.isEmpty()) out << QStringLiteral("clipboard ") + clipboard->held;
        // This line and the next are written whether or not anything happened. An empty trace
        // therefore means that there was no world to ask, never that a press did nothing.
        out << QStringLiteral("gate asked %1, cabinets %2").arg(gate->asked).arg(cabinetsMade);
        out << QStringLiteral("disclosure %1, location %2")
                   .arg(settings.storage->device().vpnDisclosureAccepted())
                   .arg(QString::fromStdString(locations->state().choice.location.value_or("")));
        return out;
    }
    void shot(const std::string& name) {
        // Settles first, so the picture shows the screen after the last change. The name gets the
        // window's size, for example "login-380x560", which keeps the two runs of a test from
        // overwriting each other.
        harness.settle();
        harness.screenshot(name + "-" + std::to_string(harness.window().width()) + "x" +
                           std::to_string(harness.window().height()));
    }

    // Declared first, so it is built before the members that take its clock or services and
    // destroyed after them. Moving it down would hand the constructor a harness that does not
    // exist yet.
    test::ScreenHarness harness;
    test::MemorySettings settings;
    std::shared_ptr<test::FakeConnection> connection = std::make_shared<test::FakeConnection>();
    std::shared_ptr<test::FakeGate> gate = std::make_shared<test::FakeGate>();
    std::shared_ptr<test::FakeLoginService> auth = std::make_shared<test::FakeLoginService>();
    std::shared_ptr<RecordingLinks> links = std::make_shared<RecordingLinks>();
    std::shared_ptr<StillClipboard> clipboard = std::make_shared<StillClipboard>();
    UpdateStatus update = UpdateStatus::initial();
    std::chrono::system_clock::time_point expiresAt;
    std::shared_ptr<LocationController> locations;
    std::shared_ptr<ShellScreenHost> host;
    std::unique_ptr<HomeViewModel> home;
    std::unique_ptr<ServerPickerViewModel> picker;
    std::unique_ptr<HomeStatusViewModel> status;
    std::unique_ptr<LoginScreenFactory> logins;
    std::unique_ptr<CabinetScreenFactory> cabinets;
    // Raised by the services maker given to the cabinet factory, and printed in the trace.
    int cabinetsMade = 0;
    // What the harness returned for the shell, null if it did not load. Tests that depend on the
    // window assert on it before looking for items.
    QQuickItem* shell = nullptr;
};

// The endless animations running in the window: each one makes the window draw every frame.
std::string runningEndlessAnimations(QObject* root) {
    // Gathers the type of each match and the type of its parent. An empty string means there is
    // none, so a test compares with "" and a failure prints the culprits. The search covers the
    // descendants of `root`, not `root` itself.
    std::string found;
    for (QObject* object : root->findChildren<QObject*>()) {
        // Climbs the class chain because a running animation is of a derived type and just its
        // ancestor has the name looked for. The break below ends the climb at the match, so an
        // object is listed once at most.
        for (const QMetaObject* type = object->metaObject(); type; type = type->superClass()) {
            if (qstrcmp(type->className(), "QQuickAbstractAnimation") != 0) continue;
            // Animation.Infinite is the only negative loop count.
            if (object->property("running").toBool() && object->property("loops").toInt() < 0) {
                found += std::string(object->metaObject()->className()) + " on " +
                         (object->parent() ? object->parent()->metaObject()->className() : "nothing") + "; ";
            }
            break;
        }
    }
    return found;
}

// The parameter is the window's size; the instantiation at the end of the file runs each of these
// tests at 480x720 and again at 380x560.
class MainRoadScreens : public ::testing::TestWithParam<QSize> {};

// One window goes through disconnected, connecting, connected and error. The states are published
// in turn to the same world, so the test also checks that what an earlier state showed is taken
// away by the next.
TEST_P(MainRoadScreens, HomeFollowsTheConnectionInEveryButtonState) {
    ScreensWorld world(GetParam());
    ASSERT_TRUE(world.shell);
    ASSERT_TRUE(world.harness.find(QStringLiteral("homeScreen")));
    EXPECT_EQ(world.textOf("homeTitle"), QStringLiteral("VXVPN"));
    EXPECT_EQ(world.textOf("connectCaption"), QString::fromUtf8("ЗАПУСТИТЬ FULL VPN"));
    EXPECT_EQ(world.textOf("hintTitle"), QString::fromUtf8("VPN не подключён"));
    ASSERT_TRUE(world.harness.find(QStringLiteral("fullvpn_server_picker")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("fullvpn_server_de-fra")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("subscriptionExpiryCard")));
    EXPECT_FALSE(world.harness.find(QStringLiteral("subscriptionDaysCard")));
    world.shot("home-disconnected");

    // Publishing by hand stands in for the tunnel: nothing here moves on to connected by itself,
    // so the connecting texts can be read without a race.
    world.connection->publish(ConnectionStatus::connecting);
    world.harness.settle();
    EXPECT_EQ(world.textOf("connectCaption"), QString::fromUtf8("ПОДКЛЮЧАЕМ FULL VPN…"));
    EXPECT_TRUE(world.harness.find(QStringLiteral("connectSpinner")));
    EXPECT_EQ(world.textOf("homeStatusLine"), QString::fromUtf8("Full VPN подключается — это может занять до 40 секунд"));
    EXPECT_FALSE(world.harness.find(QStringLiteral("accessVsTunnelCard")));
    EXPECT_EQ(world.textOf("fullvpn_server_auto_status"), QString::fromUtf8("Подключаемся…"));
    world.shot("home-connecting");

    // Noted before the state is published, as a real connection would have a location by then.
    // With no location given, the "auto" card is the one that reads as connected further down.
    world.locations->noteConnected(std::nullopt);
    // With the last argument true the button already offers to disconnect, yet the VPN badge stays
    // away. The plain connected state published next is what brings the badge.
    world.connection->publish(ConnectionStatus::connected, VpnMode::gamingFirst, true);
    world.harness.settle();
    EXPECT_EQ(world.textOf("connectCaption"), QString::fromUtf8("ОТКЛЮЧИТЬ"));
    EXPECT_FALSE(world.harness.find(QStringLiteral("profile-vpn-badge")));
    world.shot("home-connected-unproven");

    world.connection->publish(ConnectionStatus::connected);
    world.harness.settle();
    EXPECT_EQ(world.textOf("fullvpn_server_auto_status"), QString::fromUtf8("Подключено"));
    EXPECT_TRUE(world.harness.find(QStringLiteral("profile-vpn-badge")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("subscriptionDaysCard")));
    world.shot("home-connected");

    // An error needs a whole state, since the short form of publish() takes no message. The text
    // is shown as given, and this kind of error comes without an action button.
    VpnState failed = VpnState::initial();
    failed.connection = ConnectionStatus::error;
    failed.errorMessage = "Не удалось подключиться: сервер не ответил.";
    world.connection->publish(failed);
    world.harness.settle();
    EXPECT_EQ(world.textOf("homeErrorText"), QString::fromUtf8("Не удалось подключиться: сервер не ответил."));
    EXPECT_FALSE(world.harness.find(QStringLiteral("homeErrorAction")));
    world.scrollToEnd("homeScroll");
    world.shot("home-error");
}

// The bar stays transparent, yet nothing scrolled up shows beneath it: its strip of the window
// looks the same with the column at its end as at rest.
TEST_P(MainRoadScreens, ScrolledContentStaysBelowTheAppBar) {
    ScreensWorld world(GetParam());
    QQuickItem* scroll = world.harness.find(QStringLiteral("homeScroll"));
    ASSERT_TRUE(scroll);
    // In the window's logical units. A screenshot is in device pixels, so the strip is scaled by
    // the ratio: at 1.5 the 56 units are 84 rows of the picture.
    constexpr int kBarHeight = 56;
    const auto barStrip = [&](const char* name) {
        world.harness.settle();
        const QImage shot = world.harness.screenshot(std::string("home-bar-") + name + "-" +
                                                     std::to_string(GetParam().width()) + "x" +
                                                     std::to_string(GetParam().height()));
        const qreal ratio = shot.devicePixelRatio();
        return shot.copy(0, 0, shot.width(), qRound(kBarHeight * ratio));
    };
    const QImage atRest = barStrip("at-rest");
    world.scrollToEnd("homeScroll");
    // Guards the comparison below. If the column had not moved, the two strips would be equal
    // whatever the bar lets through.
    ASSERT_GT(scroll->property("contentY").toReal(), 100) << "the column is longer than the window";
    EXPECT_TRUE(barStrip("scrolled") == atRest) << "content shows through the app bar";
    EXPECT_TRUE(world.harness.find(QStringLiteral("homeTitle")));
}

// The pulse and the connected breath move in steps of their own timer, not on every frame, and
// frozen motion shows their first frame again.
TEST_P(MainRoadScreens, TheConnectButtonMovesInStepsAndFreezesForStills) {
    // This test waits in real time, because the steps come from a timer and not from the harness's
    // clock. Each wait allows ten seconds and ends as soon as its condition holds.
    ScreensWorld world(GetParam());
    QQuickItem* home = world.harness.find(QStringLiteral("homeScreen"));
    QQuickItem* button = world.harness.find(QStringLiteral("connectButton"));
    ASSERT_TRUE(home && button);
    // Handles waiting events for up to 20 ms per call, which gives the button's timer the chance
    // to fire between two looks at the values.
    const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
    const auto phase = [button] { return button->property("v").toReal(); };
    const auto breath = [button] { return button->property("breath").toReal(); };
    world.harness.services().motion().setRunning(true);

    EXPECT_TRUE(test::eventually([&] { return phase() > 0; }, 10s, pump));
    const qreal seen = phase();
    // Leaving zero could be a single jump. A second value different from the first shows that the
    // movement goes on.
    EXPECT_TRUE(test::eventually([&] { return phase() != seen; }, 10s, pump));
    EXPECT_EQ(breath(), 1.0) << "only the connected disc breathes";
    // Looked up while the pulse is known to be moving, so an empty answer means the movement is
    // not driven by an endless animation. The same check is made again below for the breath.
    EXPECT_EQ(runningEndlessAnimations(home), "");

    world.connection->publish(ConnectionStatus::connected);
    EXPECT_TRUE(test::eventually([&] { return breath() > 1.0; }, 10s, pump));
    // The breath is a scale that starts at 1.0, and 1.03 is the most it may reach.
    EXPECT_LE(breath(), 1.03);
    EXPECT_EQ(runningEndlessAnimations(home), "");

    // After a single pump both values have to be back at the start, so a still taken with frozen
    // motion does not depend on when the motion was stopped.
    world.harness.services().motion().setRunning(false);
    pump();
    EXPECT_EQ(phase(), 0.0);
    EXPECT_EQ(breath(), 1.0);
}

TEST_P(MainRoadScreens, TheButtonAsksForTheDisclosureAndStartsFullVpn) {
    ScreensWorld world(GetParam());
    // The gate's answer is prepared before the press, so the connection start it is asked about is
    // let through once the disclosure has been accepted.
    world.gate->answers = {true};
    world.update.severity = UpdateSeverity::updateAvailable;
    world.update.latest = "1.4.0";
    world.update.windowsZipUrl = "https://veltrix.localhost/dl/veltrix.zip";
    // Needed because the model took its first look at `update` while the world was built; the
    // fields set above would otherwise not reach the screen. The banner they bring is checked at
    // the end, after the dialog has gone.
    world.status->refresh();
    ASSERT_TRUE(world.harness.click(QStringLiteral("connectDisc")));
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("vpnDisclosureDialog")));
    // The title is accepted in Russian or in English, so the test does not depend on which
    // language the dialog picked.
    const QString title = world.textOf("disclosureTitle");
    EXPECT_TRUE(title == QString::fromUtf8("VXVPN использует VPN-подключение") || title == QStringLiteral("VXVPN uses a VPN connection"))
        << title.toStdString();
    world.shot("disclosure");
    // Read before a press: a press right as it opens would be the second click of a double click.
    world.harness.clock().advance(1s);
    // No browser takes the privacy page: a snack bar says so and the dialog stays.
    ASSERT_TRUE(world.harness.click(QStringLiteral("disclosurePrivacy")));
    world.harness.settle();
    // The link is recorded although it was refused. The refusal is what brings up the snack bar
    // checked below.
    ASSERT_EQ(world.links->opened.size(), 1u);
    EXPECT_TRUE(world.links->opened[0].endsWith(QStringLiteral("/privacy/"))) << world.links->opened[0].toStdString();
    EXPECT_EQ(world.textOf("snackBarText"), QString::fromUtf8("Не удалось открыть браузер для policy URL"));
    EXPECT_TRUE(world.harness.find(QStringLiteral("vpnDisclosureDialog")));
    world.shot("disclosure-privacy-refused");
    world.harness.pauseBeforeNextClick();
    ASSERT_TRUE(world.harness.click(QStringLiteral("disclosureAccept")));
    world.harness.settle();
    // The whole list is compared, not just its last entry: neither the first press on the disc nor
    // the privacy link may have started anything, and accepting starts the connection exactly
    // once.
    EXPECT_EQ(world.connection->calls, std::vector<std::string>{"setMode gaming"});
    EXPECT_TRUE(world.settings.storage->device().vpnDisclosureAccepted());
    EXPECT_TRUE(world.harness.find(QStringLiteral("updateBannerAction")));
}

TEST_P(MainRoadScreens, PickerOpenAndAPickStoresTheChoice) {
    ScreensWorld world(GetParam());
    ASSERT_TRUE(world.harness.find(QStringLiteral("fullvpn_server_se-sto")));
    // An unavailable location is still listed and says so, instead of being left out of the
    // picker.
    EXPECT_EQ(world.textOf("fullvpn_server_nl-ams_status"), QString::fromUtf8("Сейчас недоступен"));
    ASSERT_TRUE(world.harness.click(QStringLiteral("fullvpn_server_fi-hel")));
    world.harness.settle();
    // The controller holds the choice and the card shows it. Checking both catches a pick that was
    // stored but not shown, or shown but not stored.
    EXPECT_EQ(world.locations->state().choice.location, "fi-hel");
    EXPECT_EQ(world.textOf("fullvpn_server_fi-hel_status"), QString::fromUtf8("Выбрано"));
    // Scrolled down to the picker.
    auto* scroll = qobject_cast<QQuickItem*>(world.harness.find(QStringLiteral("homeScroll")));
    ASSERT_TRUE(scroll);
    scroll->setProperty("contentY", 260);
    world.shot("picker");
}

// Whether the whole of `name` lies inside the window.
bool inWindow(test::ScreenHarness& harness, const char* name) {
    QQuickItem* item = harness.find(QString::fromLatin1(name));
    if (!item || !item->isVisible()) return false;
    // Compared in the window's coordinates, so scrolling and nested parents are counted in. An
    // item with only its last few units cut off is already outside: in a window 720 high, a bottom
    // edge at 724 gives false.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return QRectF(0, 0, harness.window().width(), harness.window().height()).contains(box);
}

// A snack bar hides no control of the screen beneath it, on home and on the sign-in screen (where
// a link's message shows while "Войти" waits for the press).
TEST_P(MainRoadScreens, ASnackBarCoversNoControl) {
    // Each round has its own world, so no bar or screen of the first is left over in the second.
    // In the second round the login screen lies over home, and the same walk covers both.
    for (const bool login : {false, true}) {
        ScreensWorld world(GetParam());
        if (login) world.harness.services().navigator().open(ShellScreenHost::kLoginScreen, {});
        world.harness.settle();
        // A long message, which has to wrap in a narrow window and so makes the bar take more
        // height than a short one would.
        world.host->snack("Код из ссылки подставлен в поле. Проверьте его и нажмите «Войти», чтобы продолжить вход.", 4s);
        world.harness.settle();
        QQuickItem* bar = world.harness.find(QStringLiteral("snackBar"));
        ASSERT_TRUE(bar);
        const QRectF barBox = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        // A std::function because the lambda calls itself. A hidden or fully transparent item ends
        // the walk for its whole subtree, and so does the bar, whose own button naturally lies
        // within it.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible() || item == bar || item->opacity() == 0) return;
            // A control is recognised by what it offers: a clicked() signal without arguments, or
            // a cursor position, which text fields have. A signal with the same name but with
            // arguments does not match this signature.
            const bool pressable = item->metaObject()->indexOfSignal("clicked()") >= 0 || item->property("cursorPosition").isValid();
            if (pressable && item->isEnabled()) {
                const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
                const QQuickItem* named = item;
                while (named && named->objectName().isEmpty()) named = named->parentItem();
                // Rectangles that merely touch do not intersect, so a control may end exactly
                // where the bar begins. The message gives the nearest ancestor with an object
                // name, since inner parts of a control often have none.
                EXPECT_FALSE(box.intersects(barBox)) << (login ? "login " : "home ") << (named ? named->objectName().toStdString() : "?");
            }
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        walk(world.harness.window().contentItem());
        world.shot(login ? "snack-over-login" : "snack-over-home");
    }
}

// A refused session reported on home goes with the sign-in that ends it; a refused code keeps the
// buttons in view.
TEST_P(MainRoadScreens, LoginShowsItsErrorAndClosesOnlyItself) {
    ScreensWorld world(GetParam());
    VpnState refused = VpnState::initial();
    refused.errorMessage = kSignInAgainText;
    // Marks the error as one about the account. That is the kind a successful sign-in has to
    // clear, which the end of this test checks.
    refused.errorOfAccount = true;
    world.connection->publish(refused);
    world.harness.settle();
    EXPECT_EQ(world.textOf("homeErrorText"), QString::fromUtf8(kSignInAgainText));

    world.harness.services().navigator().open(ShellScreenHost::kLoginScreen, {});
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("loginScreen")));
    EXPECT_EQ(world.textOf("loginTitle"), QString::fromUtf8("ВХОД В АККАУНТ"));
    EXPECT_TRUE(world.harness.find(QStringLiteral("loginSignedInLine")));
    world.shot("login");

    auto* field = world.harness.find(QStringLiteral("loginCodeField"));
    ASSERT_TRUE(field);
    field->setProperty("text", QStringLiteral("123456"));
    // Setting the text from code does not count as editing, so the field would not emit this
    // signal by itself. It is emitted by hand for whatever listens for typing.
    QMetaObject::invokeMethod(field, "textEdited");
    world.auth->logins = {LoginResult::failed(LoginErrorKind::invalid)};
    auto* submit = world.harness.find(QStringLiteral("loginSubmit"));
    ASSERT_TRUE(submit);
    // Taken before the click, because the refusal moves the button. The second press has to go to
    // where the button was, as a real double click would, and not to where it is now.
    const QPointF pressed = submit->mapToScene(QPointF(submit->width() / 2, submit->height() / 2));
    ASSERT_TRUE(world.harness.click(submit));
    world.harness.settle();
    // A double click: the refusal moved the screen, and the second press lands on nothing.
    world.harness.clickAt(pressed);
    world.harness.settle();
    // One call means that the second press did not send the code again; the next check tells that
    // it did not land on a link either.
    EXPECT_EQ(world.auth->calls.size(), 1u);
    EXPECT_TRUE(world.links->opened.empty()) << "a link opened";
    EXPECT_TRUE(world.harness.find(QStringLiteral("loginScreen")));
    EXPECT_EQ(world.textOf("loginResultTitle"), QString::fromUtf8("❌ Вход не выполнен"));
    EXPECT_TRUE(inWindow(world.harness, "loginSubmit"));
    EXPECT_TRUE(inWindow(world.harness, "loginHome"));
    world.shot("login-error");

    // A new answer for the second try. The code is still in the field, so the button can be
    // pressed again without typing.
    world.auth->logins = {LoginResult::succeeded("700100200")};
    world.scrollToEnd("loginScroll");
    world.harness.clock().advance(1s);  // a second try, not a double click
    ASSERT_TRUE(world.harness.click(QStringLiteral("loginSubmit")));
    world.harness.settle();
    EXPECT_EQ(world.auth->calls.size(), 2u);
    // Depth 0 means the sign-in took away the login screen and nothing beneath it, which leaves
    // home in view.
    EXPECT_EQ(world.harness.services().navigator().depth(), 0);
    EXPECT_FALSE(world.harness.find(QStringLiteral("loginScreen")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("homeScreen")));
    EXPECT_FALSE(world.harness.find(QStringLiteral("homeErrorText"))) << "the refused session is still reported";
    world.shot("home-after-sign-in");
}

// Enter in the code field signs in exactly when the button would: never with an empty field.
TEST_P(MainRoadScreens, EnterInTheCodeFieldSignsInAsTheButtonDoes) {
    // The main Return key and the keypad's Enter are two different keys in Qt, so a handler for
    // one does not cover the other.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        ScreensWorld world(GetParam());
        world.harness.services().navigator().open(ShellScreenHost::kLoginScreen, {});
        world.harness.settle();
        auto* field = world.harness.find(QStringLiteral("loginCodeField"));
        ASSERT_TRUE(field);
        // A key event goes to the item with the focus, so the field has to have it before the
        // first press.
        field->forceActiveFocus();
        QTest::keyClick(&world.harness.window(), key);
        world.harness.settle();
        EXPECT_TRUE(world.auth->calls.empty()) << "an empty code is not sent";

        field->setProperty("text", QStringLiteral("123456"));
        QMetaObject::invokeMethod(field, "textEdited");
        world.auth->logins = {LoginResult::succeeded("700100200")};
        QTest::keyClick(&world.harness.window(), key);
        world.harness.settle();
        // Compared as a whole list, which also proves that the press with the empty field added
        // nothing, now or late.
        EXPECT_EQ(world.auth->calls, std::vector<std::string>{"login 123456"});
        EXPECT_FALSE(world.harness.find(QStringLiteral("loginScreen"))) << "the sign-in closes the screen";
    }
}

TEST_P(MainRoadScreens, TheStatusButtonOpensTheCabinetAndBackReturnsHome) {
    ScreensWorld world(GetParam());
    auto closed = std::make_shared<bool>(false);
    // The lambda is a temporary that is gone after this statement, while the coroutine waits on
    // until the cabinet closes. Everything it needs is passed as a parameter, since parameters are
    // kept in the coroutine's frame and captures would not be. The flag is shared for the same
    // reason.
    [](QCoro::Task<> opened, std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await opened;
        *done = true;
    }(world.host->pushCabinet(), closed);
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("personalCabinetScreen")));
    EXPECT_EQ(world.harness.services().navigator().depth(), 1);
    // The task of pushCabinet() ends when the screen is closed, not when it is shown. So the flag
    // has to be false here and true after the pop.
    EXPECT_FALSE(*closed);
    world.harness.services().navigator().pop();
    world.harness.settle();
    EXPECT_TRUE(*closed);

    // The status button's tap, then the cabinet's own back button; each opening has its own model.
    ASSERT_TRUE(world.harness.click(QStringLiteral("profileStatusButton")));
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("personalCabinetScreen")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("subscriptionCard")));
    // One cabinet from the push above and one from the button's tap.
    EXPECT_EQ(world.cabinetsMade, 2);
    world.shot("cabinet-from-home");
    world.harness.pauseBeforeNextClick();
    ASSERT_TRUE(world.harness.click(QStringLiteral("backButton")));
    world.harness.settle();
    EXPECT_EQ(world.harness.services().navigator().depth(), 0);
    EXPECT_FALSE(world.harness.find(QStringLiteral("personalCabinetScreen")));
    EXPECT_TRUE(world.harness.find(QStringLiteral("homeScreen")));
}

// Escape closes only what is on top: a sheet or a dialog over the cabinet, then the cabinet.
TEST_P(MainRoadScreens, EscapeClosesOnlyTheTopmostSheetOrDialog) {
    // A case of the test: what to tap, and how to tell that the layer is there. The item in
    // `shows` must not occur in the bare cabinet, or its disappearance could not be seen.
    struct Layer {
        const char* opener;  // tapped in the cabinet; empty: a confirmation dialog
        const char* shows;   // an item only the layer shows
    };
    for (const Layer& layer : {Layer{"supportRow", "openSupport"}, Layer{"diagnosticsButton", "logPathText"},
                               Layer{"", "dialogTitle"}}) {
        // Outlives the world, whose end still answers a dialog left open.
        const auto answer = std::make_shared<std::optional<bool>>();
        ScreensWorld world(GetParam());
        // Keys go where the focus is only in an active window, as the product's is.
        world.harness.window().requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&world.harness.window(), 10000));
        ui::Navigator& navigator = world.harness.services().navigator();
        // Spawned and not waited for, because the task goes on until the cabinet is closed, which
        // is something the test itself does further down.
        spawn(world.host->pushCabinet(), "cabinet");
        world.harness.settle();
        ASSERT_TRUE(world.harness.find(QStringLiteral("personalCabinetScreen")));
        if (*layer.opener) {
            ASSERT_TRUE(world.harness.clickScrolled(QString::fromLatin1(layer.opener))) << layer.opener;
        } else {
            // The answer comes only once the dialog is closed, so the question is asked from a
            // coroutine that runs beside the test. The host and the place for the answer are
            // parameters, which keeps them alive while it waits.
            spawn([](std::shared_ptr<ShellScreenHost> host, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
                *out = co_await host->confirm({.title = "Выйти?", .text = "Текст", .confirmLabel = "ВЫЙТИ"});
            }(world.host, answer),
                  "confirmation");
        }
        world.harness.settle();
        ASSERT_TRUE(world.harness.find(QString::fromLatin1(layer.shows))) << layer.shows;

        QTest::keyClick(&world.harness.window(), Qt::Key_Escape);
        world.harness.settle();
        EXPECT_FALSE(world.harness.find(QString::fromLatin1(layer.shows))) << layer.shows << " closes";
        // Depth counts screens and not sheets or dialogs. It stays 1 after the first Escape and
        // falls to 0 after the second, so a key press that closed both at once would fail here.
        EXPECT_EQ(navigator.depth(), 1) << layer.shows << ": the cabinet beneath stays";
        if (!*layer.opener) EXPECT_EQ(*answer, std::optional<bool>(false)) << "Escape answers no";

        QTest::keyClick(&world.harness.window(), Qt::Key_Escape);
        world.harness.settle();
        EXPECT_EQ(navigator.depth(), 0) << layer.shows << ": then the cabinet goes";
        EXPECT_TRUE(world.harness.find(QStringLiteral("homeScreen")));
    }
}

TEST_P(MainRoadScreens, UpdateRequiredShowsTheVersionsTheChangesAndOnlyTheWindowsDownload) {
    // Here the update screen is itself the bottom of the stack. The depth of 0 checked below
    // confirms that it did not need to be pushed over home.
    ScreensWorld world(GetParam(), "update/UpdateRequiredScreen");
    world.update.severity = UpdateSeverity::updateRequired;
    world.update.current = "0.4.14";
    world.update.minRequired = "0.5.0";
    world.update.changelog = "Новое ядро подключения.\nИсправлены ошибки входа.";
    world.update.windowsZipUrl = "https://veltrix.localhost/dl/veltrix-0.5.0.zip";
    world.status->refresh();
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("updateRequiredScreen")));
    EXPECT_EQ(world.textOf("updateRequiredTitle"), QString::fromUtf8("ОБНОВИТЕ ПРИЛОЖЕНИЕ"));
    EXPECT_EQ(world.textOf("updateRequiredText"),
              QString::fromUtf8("Текущая версия 0.4.14 больше не поддерживается. Нужна версия 0.5.0."));
    EXPECT_TRUE(world.harness.find(QStringLiteral("updateRequiredChangelog")));
    EXPECT_FALSE(world.harness.services().navigator().depth());
    world.shot("update-required");
    ASSERT_TRUE(world.harness.click(QStringLiteral("updateRequiredDownload")));
    world.harness.settle();
    EXPECT_EQ(world.links->opened, std::vector<QString>{QStringLiteral("https://veltrix.localhost/dl/veltrix-0.5.0.zip")});
    EXPECT_EQ(world.textOf("snackBarText"),
              QString::fromUtf8("Не удалось открыть ссылку на обновление в браузере. Попробуйте ещё раз."));
    world.shot("update-required-refused");

    // The snack bar asks to try again: the button stays clear of it, whole in the window, and
    // takes the second try; once the bars have gone it is back at the bottom.
    const auto sceneRect = [](QQuickItem* item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    };
    const QRectF window(QPointF(0, 0), QSizeF(GetParam()));
    QQuickItem* bar = world.harness.find(QStringLiteral("snackBar"));
    QQuickItem* download = world.harness.find(QStringLiteral("updateRequiredDownload"));
    ASSERT_TRUE(bar && download);
    // The bar and the button are both in view at this moment. Keeping them apart is not enough on
    // its own, so the next check makes sure the button was not pushed out of the window to achieve
    // it.
    EXPECT_FALSE(sceneRect(bar).intersects(sceneRect(download)))
        << "bar top " << sceneRect(bar).top() << ", button bottom " << sceneRect(download).bottom();
    EXPECT_TRUE(window.contains(sceneRect(download)));
    QQuickItem* scroll = world.harness.find(QStringLiteral("updateRequiredScroll"));
    ASSERT_TRUE(scroll);
    EXPECT_LE(sceneRect(scroll).bottom(), sceneRect(download).top()) << "the text ends above the button";
    world.harness.clock().advance(1s);  // a second try, not a double click
    ASSERT_TRUE(world.harness.click(QStringLiteral("updateRequiredDownload")));
    EXPECT_EQ(world.links->opened.size(), 2u);
    // Two refused tries asked for two bars, so the time of a bar passes twice, in separate steps.
    // The button can return to its place only after the last of them has gone.
    for (int i = 0; i < 2; ++i) world.harness.clock().advance(SnackBarHost::kScreenDuration);
    world.harness.settle();
    EXPECT_FALSE(world.harness.find(QStringLiteral("snackBar")));
    // The resting place is 24 units above the window's bottom edge: 696 in a window 720 high, give
    // or take one unit for rounding.
    EXPECT_NEAR(sceneRect(download).bottom(), GetParam().height() - 24, 1.0);

    // No Windows download and no changes: neither the button nor the box.
    world.update.windowsZipUrl.reset();
    world.update.changelog = "";
    // Without a required version the sentence has no number to name and asks for a newer one
    // instead, as the text below shows.
    world.update.minRequired.reset();
    world.status->refresh();
    world.harness.settle();
    EXPECT_FALSE(world.harness.find(QStringLiteral("updateRequiredDownload")));
    EXPECT_FALSE(world.harness.find(QStringLiteral("updateRequiredChangelog")));
    EXPECT_EQ(world.textOf("updateRequiredText"),
              QString::fromUtf8("Текущая версия 0.4.14 больше не поддерживается. Нужна версия новее."));
    world.shot("update-required-no-download");
}

// Home left open while the subscription runs out: the days card counts down at each whole day
// and both cards go with the expiry, on the screen's clock alone.
TEST_P(MainRoadScreens, TheSubscriptionCardsFollowTheClockWhileHomeStaysOpen) {
    ScreensWorld world(GetParam());
    // 26 hours left make one whole day. Two hours and a second later 23:59:59 remain, which is
    // less than a day; after another 24 hours the expiry lies one second in the past.
    world.expiresAt = world.settings.clock->utcNow() + 24h + 2h;
    world.connection->publish(ConnectionStatus::connected);
    world.status->refresh();
    world.harness.settle();
    ASSERT_TRUE(world.harness.find(QStringLiteral("subscriptionExpiryCard")));
    // Kept to show that the expiry card names a fixed moment: the days card changes as time
    // passes, and this text has to stay the same.
    const QString until = world.textOf("subscriptionExpiryCard");
    EXPECT_EQ(world.textOf("subscriptionDaysCard"), QString::fromUtf8("Full VPN · осталось 1 день"));

    // From here on the clock is all that changes: no refresh() and no new connection state. The
    // cards have to notice the passing time by themselves.
    world.harness.clock().advance(2h + 1s);
    world.harness.settle();
    EXPECT_EQ(world.textOf("subscriptionDaysCard"), QString::fromUtf8("Full VPN · осталось меньше 1 дня"));
    EXPECT_EQ(world.textOf("subscriptionExpiryCard"), until);
    world.scrollToEnd("homeScroll");
    world.shot("home-last-day");

    world.harness.clock().advance(24h);
    world.harness.settle();
    EXPECT_FALSE(world.harness.find(QStringLiteral("subscriptionDaysCard")));
    EXPECT_FALSE(world.harness.find(QStringLiteral("subscriptionExpiryCard")));
}


// Links that change the account or the mode, as the shell shows them: one confirmation at a time,
// a newer link in place of the older, "ОТМЕНА" changing nothing, the same account kept at once and
// a refused link's notice as a snack bar.
TEST_P(MainRoadScreens, LinksThatChangeTheAccountOrTheModeAskFirst) {
    // Uses a provider container instead of ScreensWorld, since the deep link service and its
    // pending action live in providers. The shell gets an empty item as its base, so the dialogs
    // and snack bars are all there is to look at.
    test::ScreenHarness harness(GetParam());
    ProviderContainer container;
    auto links = std::make_shared<HandedLinks>();
    auto backend = std::make_shared<test::MemorySettingsBackend>();
    // The overrides are in place before the first read, so the storage and the link service are
    // built on the fakes from the start.
    container.overrideWith(deepLinkSourceProvider, [links](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return links; });
    container.overrideWith(settingsBackendProvider, [backend](const ProviderRef&) -> std::shared_ptr<SettingsBackend> { return backend; });
    const std::shared_ptr<UserStorage> signedIn = syncWait(container.future(userStorageProvider));
    // An account has to be signed in already. Without one, a link with a chat would have nothing
    // to change and no reason to ask.
    syncWait(signedIn->account().storeSignIn("700100200", std::string("tok")));
    syncWait(signedIn->account().markVerified());
    LinkConfirmations confirmations(container, harness.services(),
                                    std::make_shared<ShellScreenHost>(harness.services(), nullptr, nullptr));
    const std::shared_ptr<DeepLinkService> service = container.read(deepLinkProvider);
    auto* base = new QQmlComponent(&harness.engine(), &harness.engine());
    base->setData("import QtQuick\nItem {}\n", QUrl(QStringLiteral("qrc:/Veltrix/test/")));
    ASSERT_TRUE(harness.load(kShell, {{QStringLiteral("baseScreen"), QVariant::fromValue(base)}}));
    const auto pump = [](const std::function<bool()>& done) {
        return test::eventually(done, 10s, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
    };
    // The service subscribes to the source in its own time. Calling `onLink` before it has been
    // set would throw, so the test waits for it.
    ASSERT_TRUE(pump([&] { return static_cast<bool>(links->onLink); }));
    const auto text = [&](const char* name) {
        QQuickItem* item = harness.find(QString::fromLatin1(name));
        return item ? item->property("text").toString() : QString();
    };
    // Goes through the provider at each call rather than keeping the storage from above, so it
    // sees the one in use after a link has been applied.
    const auto storedChat = [&] { return syncWait(container.future(userStorageProvider))->account().chatId(); };
    const std::string size = std::to_string(GetParam().width()) + "x" + std::to_string(GetParam().height());

    links->onLink("veltrix://fullvpn?chat=700100201");
    ASSERT_TRUE(pump([&] { return text("dialogTitle") == QString::fromUtf8("Сменить аккаунт?"); }));
    EXPECT_TRUE(text("dialogText").contains(QStringLiteral("700100201")));
    EXPECT_EQ(harness.find(QStringLiteral("dialogConfirm"))->property("visible"), true);
    harness.screenshot("link-confirm-account-" + size);

    // Sent while the first question is still open. The newer link takes its place: the title
    // changes, and cancelling this one does not bring the first back.
    links->onLink("veltrix://mode?to=off");
    ASSERT_TRUE(pump([&] { return text("dialogTitle") == QString::fromUtf8("Отключить VPN?"); }));
    EXPECT_EQ(harness.services().dialogs().current(), DialogService::kConfirmDialog);
    harness.screenshot("link-confirm-mode-" + size);
    // Read before answering: a press right as a dialog opens is taken for a double click's second.
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("dialogCancel")));
    // The pending action is cleared before the dialog's absence is checked, so the test does not
    // look while the answer is still being worked on.
    ASSERT_TRUE(pump([&] { return !container.read(pendingLinkActionProvider); }));
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("dialogTitle"))) << "the older link's dialog does not come back";
    EXPECT_EQ(storedChat(), "700100200");

    links->onLink("veltrix://fullvpn?chat=700100201");
    ASSERT_TRUE(pump([&] { return harness.find(QStringLiteral("dialogConfirm")) != nullptr; }));
    harness.clock().advance(1s);
    ASSERT_TRUE(harness.click(QStringLiteral("dialogConfirm")));
    ASSERT_TRUE(pump([&] { return storedChat() == "700100201"; }));
    // The token belonged to the former account, so it must not survive the change to the new chat.
    EXPECT_FALSE(syncWait(container.future(userStorageProvider))->account().sessionToken());

    // The chat is now the stored one, so this link changes no account and only adds the other id.
    // It is applied without a question.
    links->onLink("veltrix://fullvpn?chat=700100201&tg=55");
    ASSERT_TRUE(pump([&] { return syncWait(container.future(userStorageProvider))->account().tgId() == 55; }));
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("dialogTitle"))) << "the same account applies without a dialog";

    // The number has 21 digits, more than a 64-bit integer can hold. The link is turned down with
    // a notice, and no dialog asks about it.
    links->onLink("veltrix://import?chat=123456789012345678901");
    EXPECT_TRUE(pump([&] { return text("snackBarText") == QString::fromUtf8("Код не подошёл."); }));
    // Ends the service while the container, the source and the harness are still there; they are
    // destroyed when the test returns.
    service->dispose();
}

// Whether the keyboard's focus is on the item named `name` or on a control inside it.
bool focusIn(QQuickWindow& window, const QString& name) {
    // Climbs from the focused item to its parents, because the focus often sits on an inner part
    // while the name is on the control around it. With no focused item the loop does not run and
    // the answer is false.
    for (QQuickItem* up = window.activeFocusItem(); up; up = up->parentItem()) {
        if (up->objectName() == name) return true;
    }
    return false;
}

// Presses Tab (Shift+Tab with `back`) until the focus is on `name`; false after a long round.
bool tabTo(test::ScreenHarness& harness, const char* name, bool back = false) {
    // Presses before it looks, so a call with the focus already on `name` goes all the way round
    // and back. The limit of 60 presses turns a control that Tab cannot reach into a failure
    // instead of an endless loop.
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(&harness.window(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        if (focusIn(harness.window(), QString::fromLatin1(name))) return true;
    }
    return false;
}

// Handles the waiting events just once, which is enough for a move of the focus and keeps long
// runs of arrow presses quick.
void key(test::ScreenHarness& harness, Qt::Key pressed) {
    QTest::keyClick(&harness.window(), pressed);
    QCoreApplication::processEvents();
}

// A key whose work takes the window a while: a sign-in, a dialog, a screen.
void press(test::ScreenHarness& harness, Qt::Key pressed) {
    QTest::keyClick(&harness.window(), pressed);
    harness.settle();
}

// The property is true just for a focus that came from the keyboard, not from a click or from
// code. An item without such a property counts as showing no ring.
bool ringShown(QQuickWindow& window) {
    QQuickItem* focused = window.activeFocusItem();
    return focused && focused->property("visualFocus").toBool();
}

// A person who uses no mouse: signs in with a code, accepts the disclosure, connects, switches the
// server in the picker and disconnects; the cabinet opens and closes from the keys too.
TEST(MainRoadKeyboard, TheMainRoadGoesFromTheKeyboardAlone) {
    ScreensWorld world({480, 720});
    test::ScreenHarness& harness = world.harness;
    world.gate->answers = {true};
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window(), 10000));
    harness.services().navigator().open(ShellScreenHost::kLoginScreen, {});
    harness.settle();
    EXPECT_TRUE(focusIn(harness.window(), QStringLiteral("loginCodeField"))) << "the sign-in screen opens in its field";

    // The field has the focus already, so this is a full round of the screen: it proves that Tab
    // does not get caught in some other control.
    ASSERT_TRUE(tabTo(harness, "loginCodeField"));
    for (const char digit : std::string("123456")) QTest::keyClick(&harness.window(), digit);
    world.auth->logins = {LoginResult::succeeded("700100200")};
    press(harness, Qt::Key_Return);
    EXPECT_EQ(world.auth->calls, std::vector<std::string>{"login 123456"});
    ASSERT_TRUE(harness.find(QStringLiteral("homeScreen")));
    ASSERT_FALSE(harness.find(QStringLiteral("loginScreen")));
    harness.settle();
    EXPECT_TRUE(focusIn(harness.window(), QStringLiteral("connectPress"))) << "home opens on its connect button";

    // Reading order: the account button of the bar, then the connect button.
    ASSERT_TRUE(tabTo(harness, "profileStatusButton"));
    ASSERT_TRUE(tabTo(harness, "connectPress"));
    EXPECT_TRUE(ringShown(harness.window()));
    harness.screenshot("keys-home-connect");
    press(harness, Qt::Key_Space);
    ASSERT_TRUE(harness.find(QStringLiteral("vpnDisclosureDialog")));
    EXPECT_TRUE(focusIn(harness.window(), QStringLiteral("disclosureAccept"))) << "a dialog opens on its default button";
    harness.clock().advance(2s);  // read before it is answered
    ASSERT_TRUE(tabTo(harness, "disclosureAccept"));
    EXPECT_TRUE(ringShown(harness.window()));
    harness.screenshot("keys-disclosure-accept");
    press(harness, Qt::Key_Return);
    EXPECT_FALSE(harness.find(QStringLiteral("vpnDisclosureDialog")));
    EXPECT_EQ(world.connection->calls, std::vector<std::string>{"setMode gaming"});
    // Closing the dialog has to give the focus back, or a keyboard user would have to start over
    // from the top of the window.
    EXPECT_TRUE(focusIn(harness.window(), QStringLiteral("connectPress"))) << "the focus is back where it was";

    world.locations->noteConnected(std::nullopt);
    world.connection->publish(ConnectionStatus::connected);
    // Puts a second between the last press and the next, so the pick below is not taken for the
    // other half of a double press.
    harness.clock().advance(1s);
    harness.settle();
    // Into the picker, then along its list with the arrows; the pick moves the tunnel.
    const auto focusedCard = [&](const char* id) {
        return focusIn(harness.window(), QStringLiteral("fullvpn_server_") + QString::fromLatin1(id));
    };
    ASSERT_TRUE(tabTo(harness, "fullvpn_server_de-fra"));
    // Two cards a row, the last one alone across its row.
    const std::pair<Qt::Key, const char*> walk[] = {{Qt::Key_Right, "fi-hel"}, {Qt::Key_Down, "se-sto"},
                                                    {Qt::Key_Down, "auto"},    {Qt::Key_Up, "nl-ams"},
                                                    {Qt::Key_Right, "se-sto"}, {Qt::Key_Up, "fi-hel"}};
    for (const auto& [pressed, lands] : walk) {
        key(harness, pressed);
        EXPECT_TRUE(focusedCard(lands)) << lands;
    }
    harness.screenshot("keys-home-picker");
    press(harness, Qt::Key_Return);
    EXPECT_EQ(world.locations->state().choice.location, "fi-hel");
    // The VPN is connected, so the pick does more than store a choice: it asks the connection to
    // take over the new location. The mode is not set a second time.
    EXPECT_EQ(world.connection->calls, (std::vector<std::string>{"setMode gaming", "applyLocation"}));
    EXPECT_TRUE(focusedCard("fi-hel")) << "the new list keeps the focus";
    EXPECT_TRUE(ringShown(harness.window()));

    ASSERT_TRUE(tabTo(harness, "connectPress", true));
    harness.screenshot("keys-home-connected");
    harness.clock().advance(1s);
    press(harness, Qt::Key_Space);
    EXPECT_EQ(world.connection->calls, (std::vector<std::string>{"setMode gaming", "applyLocation", "toggle"}));

    ASSERT_TRUE(tabTo(harness, "profileStatusButton", true));
    press(harness, Qt::Key_Return);
    ASSERT_TRUE(harness.find(QStringLiteral("personalCabinetScreen")));
    ASSERT_TRUE(tabTo(harness, "backButton"));
    ASSERT_TRUE(tabTo(harness, "settingsRow"));
    EXPECT_TRUE(ringShown(harness.window()));
    harness.screenshot("keys-cabinet");
    press(harness, Qt::Key_Escape);
    EXPECT_EQ(harness.services().navigator().depth(), 0);
}

// A catalog eighty times the demo's: home makes only the rows of cards in its view, and the
// arrows walk down to the last card, which comes into view.
TEST(MainRoadKeyboard, TheArrowsReachTheEndOfALongCatalogAndOnlyTheRowsInViewAreMade) {
    ScreensWorld world({480, 720}, "home/HomeScreen", 80);
    test::ScreenHarness& harness = world.harness;
    harness.window().requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&harness.window(), 10000));
    harness.settle();
    QQuickItem* rows = harness.find(QStringLiteral("fullvpn_server_rows"));
    ASSERT_TRUE(rows);
    // 400 cards at two a row make 200 rows. This is the length of the list, whether or not its
    // rows have been made.
    EXPECT_EQ(rows->property("count").toInt(), 200);
    // Counts the visible items the list holds at the moment. It is asked at the top and again at
    // the end, so rows that stayed behind while scrolling would show up as well.
    const auto made = [&] {
        int shown = 0;
        for (QQuickItem* row : rows->property("contentItem").value<QQuickItem*>()->childItems()) shown += row->isVisible();
        return shown;
    };
    EXPECT_LT(made(), 20);

    const QVariantList cards = world.picker->cardList();
    ASSERT_EQ(cards.size(), 400);
    const QByteArray first = cards.front().toMap()[QStringLiteral("objectName")].toString().toLatin1();
    const QByteArray last = cards.back().toMap()[QStringLiteral("objectName")].toString().toLatin1();
    ASSERT_TRUE(tabTo(harness, first.constData()));
    // From the first row, 199 presses lead to the last one, still in the left column. One step to
    // the right is then the last of the 400 cards.
    for (int row = 1; row < 200; ++row) key(harness, Qt::Key_Down);
    key(harness, Qt::Key_Right);
    harness.settle();
    EXPECT_TRUE(focusIn(harness.window(), QString::fromLatin1(last)));
    EXPECT_TRUE(inWindow(harness, last.constData()));
    EXPECT_TRUE(ringShown(harness.window()));
    EXPECT_LT(made(), 20);
    world.shot("picker-long-end");
    // Tab goes on past the cards, and Shift+Tab comes back to the last one.
    key(harness, Qt::Key_Tab);
    // The list is a single stop for Tab: one press leaves it altogether instead of going to a
    // neighbouring card.
    EXPECT_FALSE(focusIn(harness.window(), QStringLiteral("fullvpn_server_rows")));
    QTest::keyClick(&harness.window(), Qt::Key_Tab, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(focusIn(harness.window(), QString::fromLatin1(last)));
}

// The second click of a double click lands 150 ms after the first: whatever it lands on (the
// same control, or the dim of the dialog the first one opened) leaves what one press left.
struct DoublePress {
    const char* name;
    const char* opener;
    bool onTheDim = false;  // the second press lands on a corner of the window
    // Prepares the world before its untouched state is read, so what this does is not mistaken for
    // the effect of the press.
    std::function<void(ScreensWorld&)> before = [](ScreensWorld&) {};
    std::function<void(ScreensWorld&)> between = [](ScreensWorld&) {};  // what the world does meanwhile
};

// Puts what a press can change into one text: the calls to the connection, the dialog on top and
// the number of open screens. Two worlds that went the same way give equal texts.
std::string stateOf(ScreensWorld& world) {
    std::string state;
    for (const std::string& call : world.connection->calls) state += call + "; ";
    state += "dialog " + world.harness.services().dialogs().current().fileName().toStdString();
    state += ", " + std::to_string(world.harness.services().navigator().depth()) + " screens";
    return state;
}

// With the disclosure accepted, a press on the disc goes straight to the connection instead of
// opening the dialog first.
void acceptedBefore(ScreensWorld& world) { syncWait(world.settings.storage->device().markVpnDisclosureAccepted()); }

void openCabinet(ScreensWorld& world) {
    spawn(world.host->pushCabinet(), "cabinet");
    world.harness.settle();
}

const std::vector<DoublePress>& doublePresses() {
    // Built at the first call and kept, so the references handed out stay valid. In the disconnect
    // case the state turns to disconnected between the presses: the same disc would now connect,
    // and the second press must not do that.
    static const std::vector<DoublePress> cases = {
        {"disconnect", "connectDisc", false,
         [](ScreensWorld& w) {
             acceptedBefore(w);
             w.connection->publish(ConnectionStatus::connected);
             w.harness.clock().advance(1s);  // connected a while ago
         },
         [](ScreensWorld& w) { w.connection->publish(ConnectionStatus::disconnected); }},
        {"connect", "connectDisc", false, acceptedBefore},
        {"connectAsksTheDisclosure", "connectDisc"},
        {"theDisclosuresDim", "connectDisc", true},
        {"cabinetLogout", "cabinetLogout", false, openCabinet},
        {"cabinetLogoutsDim", "cabinetLogout", true, openCabinet},
    };
    return cases;
}

class EachDoublePress : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EachDoublePress, LeavesWhatOnePressLeaves) {
    const DoublePress& c = doublePresses()[GetParam()];
    // Plays the whole case in a world of its own and returns the state it ends in. The two runs
    // differ only in the second press, so a difference in their states can come from nothing else.
    const auto pressed = [&c](bool twice) {
        ScreensWorld world({480, 720});
        // Two answers, so that a second press that did get through would be answered too and leave
        // its call in the state, where the comparison finds it.
        world.gate->answers = {true, true};
        c.before(world);
        world.harness.settle();
        const std::string untouched = stateOf(world);
        QQuickItem* opener = world.harness.find(QString::fromLatin1(c.opener));
        // An EXPECT because a failing ASSERT returns without a value, which a lambda returning a
        // string does not allow. That is also why the second press checks the pointer again.
        EXPECT_TRUE(opener && world.harness.click(opener)) << c.opener;
        world.harness.clock().advance(150ms);
        c.between(world);
        if (twice) {
            if (c.onTheDim) world.harness.clickAt(QPointF(8, 8));
            else if (opener) world.harness.click(opener);
        }
        world.harness.settle();
        const std::string state = stateOf(world);
        // Without this the test would pass for a control that does nothing at all, since both runs
        // would end equally untouched.
        EXPECT_NE(state, untouched) << "one press does something";
        // Takes the screens down while the models they show still exist; the world's members are
        // destroyed right after.
        world.harness.unload();
        return state;
    };
    EXPECT_EQ(pressed(true), pressed(false)) << c.name;
}

// The parameters are places in the list and the test names come from it, so a new case needs just
// a new entry. Its name has to be unique and made of letters, digits or underscores, as the test
// framework requires.
INSTANTIATE_TEST_SUITE_P(MainRoad, EachDoublePress, ::testing::Range<std::size_t>(0, doublePresses().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(doublePresses()[info.param].name);
                         });

// The quiet after a click runs from the press: a tap on the button soon after the switch that a
// pick started has ended, long after the pick's click, counts.
TEST(MainRoadClicks, ATapSoonAfterAStatusChangeCounts) {
    ScreensWorld world({480, 720});
    acceptedBefore(world);
    world.connection->publish(ConnectionStatus::connected);
    world.harness.settle();
    // The only click before the taps. As the VPN is connected, it leads to the "applyLocation"
    // call expected at the end, and the switch is then played by the states published below.
    ASSERT_TRUE(world.harness.click(QStringLiteral("fullvpn_server_fi-hel")));
    world.harness.clock().advance(1s);
    world.connection->publish(ConnectionStatus::connecting);
    world.harness.settle();
    world.connection->publish(ConnectionStatus::connected);
    world.harness.settle();
    // Both taps come shortly after a status change but more than a second after the click before
    // them. If the quiet were counted from the change, a tap 130 ms after it would be lost and a
    // "toggle" would be missing below.
    for (const auto soon : {130ms, 170ms}) {
        world.harness.clock().advance(soon);
        ASSERT_TRUE(world.harness.click(QStringLiteral("connectDisc")));
        world.harness.settle();
        // Lets the quiet of this tap run out and publishes connected once more, so the second
        // round starts under the same conditions as the first.
        world.harness.clock().advance(1s);
        world.connection->publish(ConnectionStatus::connected);
        world.harness.settle();
    }
    EXPECT_EQ(world.connection->calls,
              (std::vector<std::string>{"applyLocation", "toggle", "toggle"}));
}

// Every enabled control of the main road's screens pressed once, each in a fresh world, judged by
// what it leaves; the splash and the start-up error screen too, each as the window's only screen.
struct SmokeScreen {
    const char* name;
    const char* base;
    bool login = false;  // the login screen pushed over the base
    // False for a screen that has nothing to press, as the splash. The smoke check is told about
    // it, so finding no control is expected there.
    bool controls = true;
};

const std::vector<SmokeScreen>& smokeScreens() {
    static const std::vector<SmokeScreen> screens = {
        {"home", "home/HomeScreen"},
        {"login", "home/HomeScreen", true},
        {"updateRequired", "update/UpdateRequiredScreen"},
        {"splash", "startup/SplashScreen", false, false},
        {"startupError", "startup/StartupErrorScreen"},
    };
    return screens;
}

class EveryMainRoadControl : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryMainRoadControl, LeavesWhatEachPressShould) {
    const SmokeScreen& c = smokeScreens()[GetParam()];
    // Wraps the world so that something can run before the world's own members are destroyed: a
    // destructor's body comes before those of its members.
    struct Loaded {
        explicit Loaded(const SmokeScreen& screen) : world({480, 720}, screen.base) {}
        ~Loaded() { world.harness.unload(); }  // no screen outlives its model
        ScreensWorld world;
    };
    test::SmokeWorld smoke;
    smoke.controlsExpected = c.controls;
    // Weak, so the trace can reach the latest world without keeping it alive. A strong pointer
    // would hold on to each world until the next one was made.
    std::weak_ptr<Loaded> current;
    smoke.trace = [&current] {
        const std::shared_ptr<Loaded> loaded = current.lock();
        return loaded ? loaded->world.trace() : QStringList();
    };
    smoke.make = [&c, &current]() -> std::shared_ptr<test::ScreenHarness> {
        auto loaded = std::make_shared<Loaded>(c);
        current = loaded;
        ScreensWorld& world = loaded->world;
        world.gate->answers = {true};  // a connect tap is let through, not left waiting for the test
        // The update screen shows its download button only with a link to a Windows archive.
        // Without these fields there would be one control fewer to press.
        if (std::string(c.name) == "updateRequired") {
            world.update.severity = UpdateSeverity::updateRequired;
            world.update.current = "0.4.14";
            world.update.minRequired = "0.5.0";
            world.update.windowsZipUrl = "https://veltrix.localhost/dl/veltrix-0.5.0.zip";
            world.status->refresh();
        }
        if (c.login) world.harness.services().navigator().open(ShellScreenHost::kLoginScreen, {});
        world.harness.settle();
        // Points at the harness but shares the ownership of the whole Loaded. The smoke check
        // knows only the harness, and letting go of it ends the world with its models and fakes.
        return std::shared_ptr<test::ScreenHarness>(loaded, &world.harness);
    };
    // Comes back with a line for each failure instead of stopping at the first, so a single run
    // reports all the controls of a screen that went wrong.
    const QStringList failures = test::pressEveryControl(smoke);
    EXPECT_TRUE(failures.isEmpty()) << c.name << ":\n" << failures.join(QStringLiteral("\n")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(MainRoad, EveryMainRoadControl, ::testing::Range<std::size_t>(0, smokeScreens().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(smokeScreens()[info.param].name);
                         });

// The sizes become part of the test names, such as "480x720", which tells at once in which window
// a test failed.
INSTANTIATE_TEST_SUITE_P(Sizes, MainRoadScreens, ::testing::Values(QSize(480, 720), QSize(380, 560)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace vx::ui
