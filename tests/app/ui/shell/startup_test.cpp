// The application's start: the settings store opened once through the installed back end, the
// start-up error screen and its retry, the gate's choice, and the screens the start shows.

#include <gtest/gtest.h>

#include <QQmlComponent>

#include <memory>
#include <stdexcept>

#include "app/connection/cues/audio_manager.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "app/ui/gate/root_gate.h"
#include "app/ui/shell/app_root.h"
#include "tests/support/eventually.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/screen_harness.h"

namespace vx::ui {
namespace {

// A back end whose first loads fail, as a protected document that cannot be read yet would.
class FlakyBackend final : public SettingsBackend {
public:
    // How many of the coming loads fail. Each failure takes one off; at zero, loads reach the
    // memory store.
    int failingLoads = 0;
    // Holds the data itself, so every store opened on this back end sees what an earlier one
    // wrote.
    test::MemorySettingsBackend memory;

    // A coroutine, so the exception is kept in the task and reaches the caller where it awaits the
    // result.
    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override {
        if (failingLoads > 0) {
            // Counted down before the throw, otherwise a retry would fail as well. With 1, the
            // first load throws and the second one reads the memory store.
            --failingLoads;
            if (const auto e = std::make_exception_ptr(std::runtime_error("the protected document cannot be read")))
                std::rethrow_exception(e);
        }
        co_return co_await memory.getAllWithParameters(std::move(filter));
    }
    // Writes are passed straight on and are not subject to failingLoads.
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override { return memory.applyBatch(std::move(batch)); }
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override {
        return memory.clearWithParameters(std::move(filter));
    }
};

struct StartFixture : ::testing::Test {
    StartFixture() {
        // The overrides are set after `root` was built on the same container, but before a test
        // calls run(), which is what opens the store.
        container.overrideWith(clockProvider, [this](const ProviderRef&) -> std::shared_ptr<Clock> { return harness.clockHandle(); });
        container.overrideWith(settingsBackendProvider, [this](const ProviderRef&) -> std::shared_ptr<SettingsBackend> {
            // Counts how often the provider builds a back end, not how often a store is opened on
            // it.
            ++backendsMade;
            return backend;
        });
        harness.services().addSingleton("Root", &root);
        harness.services().addSingleton("Gate", &gate);
        // Links the two objects under test: once the root is running the gate sees loaded storage
        // and can go home. Any other phase, a failed one too, is passed on as loading.
        QObject::connect(&root, &AppRoot::phaseChanged, [this] {
            RootGateInputs inputs;
            inputs.storage = root.running() ? StorageState::loaded : StorageState::loading;
            gate.setInputs(inputs);
        });
    }
    // The audio manager is one object for the whole process, so a player factory left in it would
    // carry over into later tests.
    ~StartFixture() override { AudioManager::instance()->setPlayerFactory({}); }

    test::ScreenHarness harness;
    std::shared_ptr<FlakyBackend> backend = std::make_shared<FlakyBackend>();
    int backendsMade = 0;
    // Declared before `root`, which is built from it and is destroyed first.
    ProviderContainer container;
    AppRoot root{container};
    RootGate gate;
};

TEST_F(StartFixture, AFailedOpenShowsOnlyTheErrorScreenAndItsRetryOpensTheStoreAgain) {
    backend->failingLoads = 1;
    LogCapture log;
    // A failed open does not throw out of run(); it ends normally with the phase set to failed.
    syncWait(root.run());
    EXPECT_EQ(root.phase(), AppRoot::Phase::failed);
    EXPECT_TRUE(log.contains("the settings could not be opened"));

    // Loaded only after the failure, so the window opens straight on the error screen, without a
    // screen stack.
    ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/shell/Main.qml"))));
    auto* text = harness.find(QStringLiteral("startupErrorText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(),
              QStringLiteral("Не удалось открыть сохранённые данные VXVPN. Данные сохранены. Повторите попытку в своей учётной записи Windows."));
    EXPECT_FALSE(harness.find(QStringLiteral("screenStack")));
    harness.screenshot("startup-error-480x720");
    // The limits are moved first, since a window keeps a resize within its minimum and maximum
    // size.
    harness.window().setMinimumSize({380, 560});
    harness.window().setMaximumSize({380, 560});
    harness.window().resize(380, 560);
    harness.root()->setSize({380, 560});
    harness.screenshot("startup-error-380x560");

    ASSERT_TRUE(harness.click(QStringLiteral("startupRetry")));
    // The click only starts the retry, so the test turns the event loop until the root is running,
    // for up to 30 seconds.
    ASSERT_TRUE(test::eventually([&] { return root.running(); }, std::chrono::seconds(30), [] { QCoreApplication::processEvents(); }));
    harness.settle();
    EXPECT_FALSE(harness.find(QStringLiteral("startupErrorScreen")));
    EXPECT_TRUE(harness.find(QStringLiteral("screenStack")));
    // The gate has chosen the home screen (its view models are not part of this test).
    ASSERT_TRUE(harness.find(QStringLiteral("rootGate")));
    EXPECT_EQ(harness.find(QStringLiteral("rootGate"))->property("screen").toString(), QStringLiteral("home"));
    // The back end was installed once; the retry opened the store again through it.
    EXPECT_EQ(backendsMade, 1);
}

TEST_F(StartFixture, TheStoredSoundSwitchIsPrimedAndTheShellStartsAfterTheFirstFrame) {
    {
        // Writes the switch through a store of its own, which goes out of scope before the
        // application opens another one on the same back end.
        auto store = syncWait(SettingsStore::open(backend));
        syncWait(UserStorage(store, harness.clockHandle()).preferences().setSoundEnabled(false));
    }
    int started = 0;
    int stopped = 0;
    {
        // A root of its own in an inner scope, so that the stop hook can be observed when it is
        // destroyed.
        AppRoot app(container);
        app.setShellHooks([&] { ++started; }, [&] { ++stopped; });
        // A frame drawn before the settings are open starts nothing yet, but it is remembered:
        // when run() ends, the shell starts without waiting for another frame.
        app.firstFrameDrawn();
        EXPECT_EQ(started, 0);
        syncWait(app.run());
        EXPECT_TRUE(app.running());
        // The stored value has already reached the audio manager by the time run() is over.
        EXPECT_FALSE(AudioManager::instance()->enabled());
        EXPECT_EQ(started, 1);
        // Later frames do not start the shell again.
        app.firstFrameDrawn();
        EXPECT_EQ(started, 1);
        EXPECT_EQ(stopped, 0);
    }
    EXPECT_EQ(stopped, 1);
    // Turns the sound back on, as the manager is shared by the whole process and would stay off
    // for later tests.
    syncWait(AudioManager::instance()->init(true));
}

// Requests are matched before the storage state. The cases with several inputs set the one under
// test together with others that rank below it, so a wrong order picks another screen.
TEST(RootGateChoice, TheFirstMatchFromTheTopWins) {
    struct Case {
        const char* name;
        RootGateInputs inputs;
        RootScreen expected;
    };
    // Each case starts from default inputs and names only its changes. The defaults stand for
    // storage that is still loading, as the first case shows.
    const auto with = [](auto change) {
        RootGateInputs inputs;
        change(inputs);
        return inputs;
    };
    const Case cases[] = {
        {"settings loading", with([](auto&) {}), RootScreen::splash},
        {"settings failed", with([](auto& i) { i.storage = StorageState::failed; }), RootScreen::home},
        {"settings loaded", with([](auto& i) { i.storage = StorageState::loaded; }), RootScreen::home},
        {"update required over everything", with([](auto& i) {
             // All four requests are set at once, and the required update still wins.
             i.updateRequired = i.giftIntent = i.storePassIntent = true;
             i.loginLinkCode = "123456";
         }), RootScreen::updateRequired},
        {"gift before login link", with([](auto& i) {
             i.giftIntent = true;
             i.loginLinkCode = "123456";
         }), RootScreen::giftVpnStart},
        {"store pass before login link", with([](auto& i) {
             i.storePassIntent = true;
             i.loginLinkCode = "1";
         }), RootScreen::storePassStart},
        {"login link while loading", with([](auto& i) { i.loginLinkCode = "654321"; }), RootScreen::loginLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseRootScreen(c.inputs), c.expected);
    }
}

TEST(RootGateChoice, ClearingAnIntentFallsThroughAndTheLinkCodeReachesTheScreen) {
    RootGate gate;
    int switches = 0;
    QObject::connect(&gate, &RootGate::screenChanged, [&] { ++switches; });
    RootGateInputs inputs;
    inputs.storage = StorageState::loaded;
    inputs.giftIntent = true;
    inputs.loginLinkCode = "111111";
    gate.setInputs(inputs);
    EXPECT_EQ(gate.current(), RootScreen::giftVpnStart);
    inputs.giftIntent = false;
    gate.setInputs(inputs);
    EXPECT_EQ(gate.current(), RootScreen::loginLink);
    // The link code is handed to the chosen page as its initialCode property.
    EXPECT_EQ(gate.screenProperties().value(QStringLiteral("initialCode")).toString(), QStringLiteral("111111"));
    // A later value changing under an earlier match does not switch the window.
    inputs.storage = StorageState::failed;
    gate.setInputs(inputs);
    // The two switches are to the gift screen and from there to the login link. The failed storage
    // ranks below the link code, so it adds none.
    EXPECT_EQ(switches, 2);
    // With the code gone only the storage state is left to decide, and failed storage leads home
    // just as loaded storage does.
    inputs.loginLinkCode.reset();
    gate.setInputs(inputs);
    EXPECT_EQ(gate.current(), RootScreen::home);
}

// Every screen the gate can choose has a page of its own that builds.
TEST(RootGateChoice, EveryScreenHasItsPage) {
    test::ScreenHarness harness;
    for (const RootScreen screen : kRootScreens) {
        SCOPED_TRACE(rootScreenName(screen));
        const QUrl page = RootGate::pageOf(screen);
        ASSERT_TRUE(page.isValid() && !page.isEmpty());
        // The page is compiled but not created, so it needs none of its view models here.
        QQmlComponent component(&harness.engine(), page);
        EXPECT_TRUE(component.isReady()) << page.toString().toStdString() << ": "
                                         << component.errorString().toStdString();
    }
}

TEST(StartScreens, SplashAndThemeControlsAtBothSizes) {
    for (const QSize size : {QSize(480, 720), QSize(380, 560)}) {
        const std::string suffix = std::to_string(size.width()) + "x" + std::to_string(size.height());
        {
            // Each page gets a harness of its own, so nothing from one block is left in the window
            // of the other.
            test::ScreenHarness harness(size);
            ASSERT_TRUE(harness.load(QUrl(QStringLiteral("qrc:/Veltrix/screens/startup/SplashScreen.qml"))));
            auto* bolt = harness.find(QStringLiteral("splashBolt"));
            ASSERT_TRUE(bolt);
            // The bolt's own middle, turned into window coordinates: at 480 by 720 it must lie
            // within one pixel of 240,360, at 380 by 560 of 190,280.
            const QPointF centre = bolt->mapToScene(QPointF(bolt->width() / 2, bolt->height() / 2));
            EXPECT_NEAR(centre.x(), size.width() / 2.0, 1.0);
            EXPECT_NEAR(centre.y(), size.height() / 2.0, 1.0);
            const QImage image = harness.screenshot("splash-" + suffix);
            // A point near the corner, away from the bolt, shows the plain background.
            EXPECT_EQ(image.pixelColor(5, 5), QColor(0x0A, 0x0E, 0x2A));
        }
        {
            test::ScreenHarness harness(size);
            int taps = 0;
            // The tap sound is replaced by a counter, so a played sound can be checked as a
            // number.
            harness.services().sound().setButtonTap([&] { ++taps; });
            ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QStringLiteral(VX_TEST_QML_DIR "/ThemeGallery.qml"))));
            harness.screenshot("theme-" + suffix);
            ASSERT_TRUE(harness.click(QStringLiteral("galleryCta")));
            EXPECT_EQ(taps, 1);
            // A disabled button neither plays the tap sound nor reacts.
            ASSERT_TRUE(harness.click(QStringLiteral("galleryDisabled")));
            // click() succeeded on the disabled button too, so the unchanged count means the press
            // was ignored.
            EXPECT_EQ(taps, 1);
        }
    }
}

// The shared switch follows its owner's value through taps, and a disabled one takes none.
TEST(StartScreens, TheSharedControlsAtBothSizes) {
    for (const QSize size : {QSize(480, 720), QSize(380, 560)}) {
        const std::string suffix = std::to_string(size.width()) + "x" + std::to_string(size.height());
        test::ScreenHarness harness(size);
        ASSERT_TRUE(harness.load(QUrl::fromLocalFile(QStringLiteral(VX_TEST_QML_DIR "/WidgetGallery.qml"))));
        harness.screenshot("widgets-" + suffix);
        QQuickItem* tapped = harness.find(QStringLiteral("gallerySwitch"));
        QQuickItem* disabled = harness.find(QStringLiteral("galleryDisabledSwitch"));
        ASSERT_TRUE(tapped && disabled);
        // The switch starts off, so three taps give on, off and on again. Going both ways shows
        // that it keeps following its owner after the first tap.
        for (const bool expected : {true, false, true}) {
            // Sets the clicks apart in time, so that each one counts as a tap of its own.
            harness.pauseBeforeNextClick();
            ASSERT_TRUE(harness.click(QStringLiteral("gallerySwitch")));
            EXPECT_EQ(tapped->property("checked").toBool(), expected);
            // The owner's value is checked along with the switch, so the two cannot drift apart
            // unnoticed.
            EXPECT_EQ(harness.root()->property("galleryOn").toBool(), expected);
        }
        harness.pauseBeforeNextClick();
        ASSERT_TRUE(harness.click(QStringLiteral("galleryDisabledSwitch")));
        // The disabled switch is still on after the click; a tap that was taken would have turned
        // it off.
        EXPECT_TRUE(disabled->property("checked").toBool());
        EXPECT_LT(disabled->opacity(), tapped->opacity()) << "a disabled switch is dimmed";
        harness.screenshot("widgets-tapped-" + suffix);
    }
}

}  // namespace
}  // namespace vx::ui
