// The settings screen: the switches mirror the store, the exceptions entry follows the verdict,
// leaving the account runs its steps in order, clearing the cache clears what it promises.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/settings_screen_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/scripted_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Runs the settings screen model over an in-memory store, a virtual clock and a scripted host.
// SettingsWorld supplies the services as lambdas that read its flags when called and write to its
// logs, so a test sets the flags, builds the model, runs bootstrap and then performs one action.
// Because the services share one `steps` log, the order between them can be checked. Bootstrap
// writes to that log too, so tests that compare steps clear it first. The world must outlive the
// model and any task still running, since the lambdas point back to it.
struct SettingsWorld {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Shared with the store, so setting failWrites on it later makes writes fail in a store that
    // is already open.
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<test::ScriptedHost> host = std::make_shared<test::ScriptedHost>();
    // Affects only the service handed to the model. The test itself still reaches the store
    // through `storage`.
    bool storeFails = false;
    // The current verdict, not just the first: a refresh that changes something overwrites it.
    bool eligibleFirst = false;
    std::optional<bool> eligibleAfterRefresh;  // none: the refresh changed nothing
    // False means the remote side did not confirm, which makes the logout pause before it clears
    // the account.
    bool revokeConfirms = true;
    bool historyFails = false;
    std::vector<std::string> steps;
    std::vector<bool> soundApplied;
    // Initialised from `clock`, which therefore has to be declared above it.
    std::chrono::steady_clock::time_point started = clock->monotonicNow();
    int reloads = 0;

    SettingsWorld() {
        // Opening the store is asynchronous, so the constructor waits for it and the world is
        // usable at once.
        storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock);
    }

    // Goes straight to the stored keys, past any sign-in flow. A model that is already open learns
    // of it only by reading the store again.
    void link() {
        syncWait(storage->store().setString(std::string(storage_keys::kChatId), "123456"));
        syncWait(storage->store().setBool(std::string(storage_keys::kAccountVerified), true));
    }

    SettingsScreenServices services() {
        SettingsScreenServices s;
        s.storage = [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
            // Thrown inside a coroutine, so the error arrives where the task is awaited and not at
            // the call.
            if (storeFails) throw std::runtime_error("settings not loaded");
            std::shared_ptr<UserStorage> current = storage;  // a member named in co_return is moved from
            co_return current;
        };
        s.reloadStorage = [this] { ++reloads; };
        s.applySound = [this](bool on) -> QCoro::Task<> {
            soundApplied.push_back(on);
            co_return;
        };
        s.showTestNotice = [this] { steps.push_back("test notice"); };
        s.notificationsGranted = []() -> QCoro::Task<bool> { co_return true; };
        s.clearHistory = [this]() -> QCoro::Task<> {
            // Logged before the failure is thrown, so a failed attempt is on record as well.
            steps.push_back("history");
            if (historyFails) throw std::runtime_error("no documents folder");
            co_return;
        };
        s.exceptionsEligible = [this](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> {
            steps.push_back("exceptions load");
            co_return eligibleFirst;
        };
        // The result says whether anything changed, not what the verdict is. On true the new
        // verdict is already in eligibleFirst, ready for the next exceptionsEligible call.
        s.refreshExceptions = [this](std::shared_ptr<UserStorage>, std::chrono::seconds maxAge) -> QCoro::Task<bool> {
            EXPECT_EQ(maxAge, 60s);
            if (!eligibleAfterRefresh) co_return false;
            eligibleFirst = *eligibleAfterRefresh;
            co_return true;
        };
        // The logout gets the same storage lookup and clock as the screen, so its pause runs on
        // virtual time and storeFails reaches it too.
        s.exit.storage = s.storage;
        s.exit.clock = clock;
        s.exit.revokeRemote = [this](std::shared_ptr<UserStorage>) -> QCoro::Task<bool> {
            steps.push_back("revoke");
            co_return revokeConfirms;
        };
        s.exit.switchVpnOff = [this]() -> QCoro::Task<> {
            steps.push_back("vpn off");
            co_return;
        };
        s.exit.logoutLocally = [this](std::shared_ptr<UserStorage> store) -> QCoro::Task<> {
            // The time is taken before the account is cleared and counts from the creation of the
            // world. On the virtual clock it is exact: "0 ms" without a pause, "1500 ms" with one.
            steps.push_back("logout after " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 clock->monotonicNow() - started)
                                                                 .count()) +
                            " ms");
            // A failed write in here passes on to the logout as an exception.
            co_await store->clearAccount();
        };
        s.privacyUrl = "https://veltrix.localhost/privacy";
        s.ipCheckUrl = "https://trace.localhost/cdn-cgi/trace";
        return s;
    }
};

TEST(SettingsScreen, SwitchesAndExceptionsEntryFollowTheStoreAndTheVerdict) {
    struct Case {
        const char* name;
        bool storeFails;
        bool eligible;
        std::optional<bool> afterRefresh;
        // Written to the store before the model is built.
        bool sound, start, notices, fallback;  // stored
        // Expected once bootstrap has finished.
        bool enabled, shownSound, shownStart, shownNotices, shownFallback, exceptions;
    };
    // In the first case the stored values are the opposite of the defaults, all four of them, so a
    // model that showed stored values without a loaded store would fail. The last two cases start
    // from opposite verdicts and let the refresh turn them round: false becomes true and the entry
    // appears, true becomes false and it goes.
    const std::vector<Case> cases = {
        {"store not loaded: defaults, disabled, no entry", true, true, {}, false, true, false, false,
         false, true, false, true, true, false},
        {"stored values, not eligible", false, false, {}, false, true, false, true,
         true, false, true, false, true, false},
        {"eligible at the first load", false, true, {}, true, false, true, true, true, true, false, true, true, true},
        {"the refresh grants it", false, false, true, true, false, true, true, true, true, false, true, true, true},
        {"the refresh takes it away", false, true, false, true, false, true, true, true, true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SettingsWorld world;
        PreferencesRecord prefs = world.storage->preferences();
        syncWait(prefs.setSoundEnabled(c.sound));
        syncWait(prefs.setAutoConnectOnStart(c.start));
        syncWait(prefs.setNotifyVpnEnabled(c.notices));
        syncWait(prefs.setNotifyAutoFallbackEnabled(c.fallback));
        world.storeFails = c.storeFails;
        world.eligibleFirst = c.eligible;
        world.eligibleAfterRefresh = c.afterRefresh;
        SettingsScreenModel model(world.services(), world.host);
        // Before bootstrap every case looks alike: the defaults are shown and the switches are
        // disabled, so no tap can write before the stored values are known.
        EXPECT_FALSE(model.switchesEnabled()) << c.name;
        EXPECT_TRUE(model.soundOn() && !model.connectAtStart() && model.vpnNotices() && model.fallbackNotices()) << c.name;
        syncWait(*world.clock, model.bootstrap());
        EXPECT_EQ(model.switchesEnabled(), c.enabled) << c.name;
        EXPECT_EQ(model.soundOn(), c.shownSound) << c.name;
        EXPECT_EQ(model.connectAtStart(), c.shownStart) << c.name;
        EXPECT_EQ(model.vpnNotices(), c.shownNotices) << c.name;
        EXPECT_EQ(model.fallbackNotices(), c.shownFallback) << c.name;
        EXPECT_EQ(model.exceptionsShown(), c.exceptions) << c.name;
        // Loading and refreshing do not count as a change made by the user.
        EXPECT_FALSE(model.anyChange()) << c.name;
    }
}

TEST(SettingsScreen, AFailedWriteTakesTheSwitchBackAndSaysSo) {
    SettingsWorld world;
    SettingsScreenModel model(world.services(), world.host);
    syncWait(*world.clock, model.bootstrap());

    syncWait(*world.clock, model.toggleSound(false));
    EXPECT_FALSE(world.storage->preferences().soundEnabled());
    // The player is told once the choice is stored, so this list grows with successful sound
    // writes alone.
    EXPECT_EQ(world.soundApplied, std::vector<bool>{false});
    syncWait(*world.clock, model.toggleVpnNotices(false));
    syncWait(*world.clock, model.toggleConnectAtStart(true));
    EXPECT_FALSE(world.storage->preferences().notifyVpnEnabled());
    EXPECT_TRUE(world.storage->preferences().autoConnectOnStart());
    EXPECT_TRUE(world.host->snacks.empty());

    // Set after three successful writes, so the switches have real stored values to go back to.
    world.backend->failWrites = true;
    syncWait(*world.clock, model.toggleSound(true));
    syncWait(*world.clock, model.toggleFallbackNotices(false));
    // Sound was stored as off, the attempt to turn it on failed, and off is shown again. The
    // fallback switch goes back to on in the same way.
    EXPECT_FALSE(model.soundOn());
    EXPECT_TRUE(model.fallbackNotices());
    EXPECT_EQ(world.soundApplied, std::vector<bool>{false});  // the player follows only a stored choice
    // One message for each of the two failed writes.
    EXPECT_EQ(world.host->snacks, (std::vector<std::string>(2, SettingsScreenModel::kWriteFailed)));
}

TEST(SettingsScreen, LogoutRunsItsStepsInOrderAndOnlyOnce) {
    for (const bool confirmed : {true, false}) {
        SettingsWorld world;
        world.link();
        world.revokeConfirms = confirmed;
        SettingsScreenModel model(world.services(), world.host);
        syncWait(*world.clock, model.bootstrap());
        ASSERT_TRUE(model.accountLinked());
        EXPECT_EQ(model.loginLabel().toStdString(), "СМЕНИТЬ АККАУНТ");
        // Drops the entry bootstrap logged while loading the exceptions, leaving the logout's own
        // steps.
        world.steps.clear();

        QCoro::Task<> first = model.runLogout();  // waits on the clock when the revoke was not confirmed
        // Meaningful only in the unconfirmed case, where the first run is still waiting in its
        // pause. If the second were let through, the log would hold a second "revoke" and the
        // reload count would be 2.
        if (!confirmed) syncWait(*world.clock, model.runLogout());  // a second tap meanwhile does nothing
        syncWait(*world.clock, std::move(first));
        const std::string wait = confirmed ? "0" : "1500";
        // The remote revoke comes first, while the account data is still in the store; clearing
        // the store comes last.
        EXPECT_EQ(world.steps, (std::vector<std::string>{"revoke", "vpn off", "logout after " + wait + " ms"}));
        EXPECT_FALSE(model.accountLinked());
        EXPECT_EQ(model.accountText().toStdString(), "Аккаунт не подключён");
        EXPECT_TRUE(model.anyChange());
        EXPECT_EQ(world.reloads, 1);
        EXPECT_EQ(world.host->snacks, std::vector<std::string>{"Вы вышли из аккаунта."});
    }
}

TEST(SettingsScreen, ALogoutThatCouldNotClearTheAccountSaysSo) {
    SettingsWorld world;
    world.link();
    SettingsScreenModel model(world.services(), world.host);
    syncWait(*world.clock, model.bootstrap());
    // The revoke and the VPN step do not write here, so the logout fails at clearing the account.
    world.backend->failWrites = true;
    syncWait(*world.clock, model.runLogout());
    EXPECT_TRUE(model.accountLinked());
    // Exactly one message: the text for a finished logout must not appear beside it.
    EXPECT_EQ(world.host->snacks, std::vector<std::string>{kNotLeftText});
}

// The application ending during the pause after an unconfirmed revoke: the pause ends at once and
// the account stays as it was rather than half cleared at exit.
TEST(SettingsScreen, AScreenLeavingDuringTheLogoutPauseStillLogsOut) {
    SettingsWorld world;
    world.link();
    world.revokeConfirms = false;
    SettingsScreenModel model(world.services(), world.host);
    syncWait(*world.clock, model.bootstrap());
    world.steps.clear();
    const auto began = world.clock->monotonicNow();
    // Fires 300 ms into the pause and cancels the host's leaving() token.
    const TimerHandle leave = world.clock->singleShot(300ms, [&world] { world.host->gone.cancel(); });
    syncWait(*world.clock, model.runLogout());
    // The full 1500 ms pass, not 300: cancelling the token neither shortens the pause nor stops
    // the logout, and the account is cleared afterwards.
    EXPECT_EQ(world.clock->monotonicNow() - began, 1500ms);
    ASSERT_EQ(world.steps.size(), 3u);
    EXPECT_EQ(world.steps[0], "revoke");
    // rfind with position 0 tests for a prefix, so the time in the entry is left open here.
    EXPECT_EQ(world.steps[2].rfind("logout after", 0), 0u) << world.steps[2];
    EXPECT_FALSE(model.accountLinked());
}

TEST(SettingsScreen, ClearCacheClearsWhatItsDialogNames) {
    struct Case {
        const char* name;
        std::optional<bool> answer;
        bool historyFails;
        bool storeFails;
        bool cleared;
        std::vector<std::string> snacks;
    };
    // Dismissing the dialog counts as a no. The two failures differ: a failed history still lets
    // the caches go, while a failed store write leaves them in place. Both show the same message,
    // and the success text does not appear with it.
    const std::vector<Case> cases = {
        {"dismissed", std::nullopt, false, false, false, {}},
        {"cancelled", false, false, false, false, {}},
        {"confirmed", true, false, false, true, {"Кэш очищен."}},
        {"history failed: caches still cleared, the failure shown", true, true, false, true,
         {SettingsScreenModel::kClearFailed}},
        {"store write failed", true, false, true, false, {SettingsScreenModel::kClearFailed}},
    };
    // The issue is cached both under the plain key and under one with a location suffix, so
    // clearing only the exact key would leave "@fi-hel" behind.
    const std::vector<std::string> cacheKeys = {std::string(storage_keys::kCachedIssue),
                                                std::string(storage_keys::kCachedIssue) + "@fi-hel",
                                                std::string(storage_keys::kLastGoodEntry),
                                                std::string(storage_keys::kAccessSnapshot),
                                                std::string(storage_keys::kAccessGranted)};
    for (const Case& c : cases) {
        SettingsWorld world;
        world.link();
        // Any value will do, as the checks below ask only whether the key exists.
        for (const std::string& key : cacheKeys) syncWait(world.storage->store().setString(key, "x"));
        world.host->answer = c.answer;
        world.historyFails = c.historyFails;
        SettingsScreenModel model(world.services(), world.host);
        syncWait(*world.clock, model.bootstrap());
        // Set after the setup writes and bootstrap, so the failure hits the clearing alone.
        world.backend->failWrites = c.storeFails;
        syncWait(*world.clock, model.runClearCache());
        ASSERT_EQ(world.host->dialogs, std::vector<std::string>{"Очистить кэш?"}) << c.name;
        // The history is deleted as well, so the dialog has to say so before the user agrees.
        EXPECT_NE(world.host->dialogTexts.front().find("история"), std::string::npos) << c.name;
        for (const std::string& key : cacheKeys) {
            // All the keys go or all of them stay, never a part.
            EXPECT_EQ(world.storage->store().containsKey(key), !c.cleared) << c.name << " " << key;
        }
        // Clearing the cache must not sign the user out.
        EXPECT_EQ(world.storage->account().chatId(), std::optional<std::string>("123456")) << c.name;
        EXPECT_EQ(world.host->snacks, c.snacks) << c.name;
        // A confirmed clearing counts as a change even when part of it failed. A dismissed dialog
        // holds no value, which compares unequal to true.
        EXPECT_EQ(model.anyChange(), c.answer == true) << c.name;
    }
}

TEST(SettingsScreen, LoginReturnAndPages) {
    SettingsWorld world;
    SettingsScreenModel model(world.services(), world.host);
    syncWait(*world.clock, model.bootstrap());
    EXPECT_EQ(model.loginLabel().toStdString(), "ВОЙТИ В АККАУНТ");
    // The account appears while the login screen is open, and the scripted host then returns no
    // result. The model can therefore learn of the sign-in only from the store.
    world.host->inLogin = [&] { world.link(); };
    syncWait(*world.clock, model.runOpenLogin());
    EXPECT_TRUE(model.anyChange());
    EXPECT_TRUE(model.accountLinked());
    EXPECT_EQ(world.reloads, 1);

    world.host->urlAccepted = false;
    syncWait(*world.clock, model.openPage("https://veltrix.localhost/privacy", SettingsScreenModel::kPrivacyFailed));
    syncWait(*world.clock, model.openPage("not a page", SettingsScreenModel::kTraceFailed));
    syncWait(*world.clock, model.openPage("http://plain.localhost/", SettingsScreenModel::kTraceFailed));
    // Only the https address reaches the host. Plain text and an http address are turned down
    // beforehand with their own message, so urlAccepted plays no part for them.
    EXPECT_EQ(world.host->opened, std::vector<std::string>{"https://veltrix.localhost/privacy"});
    EXPECT_EQ(world.host->snacks, (std::vector<std::string>{"Не удалось открыть браузер для policy URL",
                                                            SettingsScreenModel::kBadUrl, SettingsScreenModel::kBadUrl}));
}

TEST(SettingsScreen, AScreenClosedDuringTheDialogClearsNothing) {
    SettingsWorld world;
    world.link();
    syncWait(world.storage->store().setString(std::string(storage_keys::kCachedIssue), "x"));
    world.host->answer = true;
    // Both the clock and the duration are needed. With either one unset the dialog answers at
    // once, leaving no moment in which to close the screen.
    world.host->clock = world.clock;
    world.host->dialogTakes = std::chrono::seconds(3);
    auto model = std::make_unique<SettingsScreenModel>(world.services(), world.host);
    syncWait(*world.clock, model->bootstrap());
    // Starts the task and leaves it waiting in the dialog, which takes three virtual seconds.
    QCoro::Task<> clearing = model->runClearCache();
    // The model is destroyed before the answer, which will be yes. When the flow resumes it has to
    // notice this and end without using the model.
    model.reset();
    syncWait(*world.clock, std::move(clearing));
    EXPECT_TRUE(world.storage->store().containsKey(std::string(storage_keys::kCachedIssue)));
    // No message either, neither success nor failure, since the screen it belonged to is gone.
    EXPECT_TRUE(world.host->snacks.empty());
}

}  // namespace
}  // namespace vx
