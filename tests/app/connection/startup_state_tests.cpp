// The start-up verdict on the stored account.
#include <gtest/gtest.h>

#include "app/account/account_providers.h"
#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/connection/state/startup_state.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/settings/storage_providers.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

// What the stored account's check answers. Besides plain true and false, `fails` throws and
// `hangs` waits for the gate; once the gate completes, `hangs` ends in true like `yes`, because
// only `no` makes the final comparison false.
enum class Revalidation { yes, no, fails, hangs };

class ScriptedAuth final : public AccountAuth {
public:
    ScriptedAuth(std::shared_ptr<ApiClient> api, Revalidation answer, std::shared_ptr<CompletionGate> gate)
        : AccountAuth(std::move(api), nullptr, {}), _answer(answer), _gate(std::move(gate)) {}
    int calls = 0;

    // The call is counted before anything can suspend or throw, so a hanging or failing check
    // shows up in `calls` just like an answered one.
    QCoro::Task<bool> revalidateStored(std::shared_ptr<UserStorage>) override {
        ++calls;
        if (_answer == Revalidation::hangs) co_await _gate->wait();
        if (_answer == Revalidation::fails) {
            if (const auto e = std::make_exception_ptr(std::runtime_error("backend unreachable")))
                std::rethrow_exception(e);
        }
        co_return _answer != Revalidation::no;
    }

private:
    Revalidation _answer;
    std::shared_ptr<CompletionGate> _gate;
};

struct StartupWorld {
    // The body can already use `settings`, `api` and `gate`, since their default initializers run
    // before it. An absent `chatId` leaves the entry out altogether, which differs from storing an
    // empty text. Several overrides capture `this`, so a world has to stay where it was built and
    // must not be copied or moved.
    StartupWorld(std::optional<std::string> chatId, Revalidation answer, bool storeFails = false) {
        if (chatId) settings->entries["vx.chat_id"] = *chatId;
        auto virtualClock = clock;
        auto backend = settings;
        container.overrideWith(clockProvider,
                               [virtualClock](const ProviderRef&) -> std::shared_ptr<Clock> { return virtualClock; });
        container.overrideWith(sharedPrefsProvider,
                               [backend, storeFails](ProviderRef) -> QCoro::Task<std::shared_ptr<SettingsStore>> {
                                   // The failure is raised while the provider's task runs, not
                                   // while the world is being built, so the code under test meets
                                   // it when it awaits the settings store.
                                   if (storeFails) {
                                       if (const auto e = std::make_exception_ptr(std::runtime_error("unreadable")))
                                           std::rethrow_exception(e);
                                   }
                                   co_return co_await SettingsStore::open(backend);
                               });
        container.overrideWith(apiClientProvider, [this](const ProviderRef&) { return api; });
        // The override below hands out whatever `auth` holds when it runs, so this assignment has
        // to come before the first read of the provider.
        auth = std::make_shared<ScriptedAuth>(api, answer, gate);
        container.overrideWith(accountAuthProvider,
                               [this](const ProviderRef&) -> std::shared_ptr<AccountAuth> { return auth; });
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> settings = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    // Members are initialised in declaration order: `clock` and `bearer` have to stay above `api`,
    // which is built from both. The test keeps the same bearer and can therefore see what the
    // restore did to it.
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(
        SessionTransport{std::make_shared<HttpEnvironment>(clock), ApiEndpoints::defaults()}, bearer);
    std::shared_ptr<CompletionGate> gate = std::make_shared<CompletionGate>();
    std::shared_ptr<ScriptedAuth> auth;
    // Declared last and so destroyed first, while the objects its overrides reach through `this`
    // still exist.
    ProviderContainer container;
};

TEST(StartupState, VerdictForEachRestore) {
    EXPECT_EQ(startupStateFor(SessionRestore::missing), AppStartupState::readyAnonymous);
    EXPECT_EQ(startupStateFor(SessionRestore::valid), AppStartupState::readyLinked);
    EXPECT_EQ(startupStateFor(SessionRestore::rejected), AppStartupState::readyReauthRequired);
    EXPECT_EQ(startupStateFor(SessionRestore::unreachable), AppStartupState::readyOffline);
    EXPECT_EQ(startupStateFor(SessionRestore::storageUnavailable), AppStartupState::readyOffline);
    EXPECT_EQ(toString(SessionRestore::storageUnavailable), "SessionRestore.storageUnavailable");
    EXPECT_EQ(toString(AppStartupState::readyReauthRequired), "AppStartupState.readyReauthRequired");
}

// Runs the restore through the providers instead of the plain mapping. The two differ for a store
// that cannot be opened: `startupStateFor` gives `readyOffline` for `storageUnavailable`, but the
// provider's verdict here is `readyAnonymous`.
TEST(StartupState, TheRestoreSettlesTheBearerOnEveryPath) {
    struct Case {
        const char* name;
        std::optional<std::string> chatId;
        Revalidation answer;
        bool storeFails;
        SessionRestore restore;
        AppStartupState verdict;
        // How often the backend check may run. It is 0 when the store fails, when no id is stored
        // and when the id is "abc": without a usable id there is nothing to ask about.
        int revalidations;
    };
    const std::vector<Case> cases = {
        {"store fails", "700100200", Revalidation::yes, true, SessionRestore::storageUnavailable,
         AppStartupState::readyAnonymous, 0},
        {"no id", std::nullopt, Revalidation::yes, false, SessionRestore::missing, AppStartupState::readyAnonymous, 0},
        {"id that is no id", "abc", Revalidation::yes, false, SessionRestore::missing, AppStartupState::readyAnonymous,
         0},
        {"holds", "700100200", Revalidation::yes, false, SessionRestore::valid, AppStartupState::readyLinked, 1},
        {"refused", "700100200", Revalidation::no, false, SessionRestore::rejected,
         AppStartupState::readyReauthRequired, 1},
        {"unreachable", "700100200", Revalidation::fails, false, SessionRestore::unreachable,
         AppStartupState::readyOffline, 1},
    };
    for (const Case& c : cases) {
        StartupWorld world(c.chatId, c.answer, c.storeFails);
        // The restore has to finish first, because the bearer and the verdict are both read below
        // in their final state. A new world for each case keeps the call count and the bearer from
        // carrying over.
        EXPECT_EQ(syncWait(*world.clock, world.container.future(sessionRestoreProvider)), c.restore) << c.name;
        EXPECT_TRUE(world.bearer->restoreSettled()) << c.name;
        // A reason is left only by the failed store. A refused or unreachable account settles the
        // bearer without one, as the stored data itself could be read.
        EXPECT_EQ(world.bearer->unreadableReason(), c.storeFails ? std::optional<std::string>("storage") : std::nullopt)
            << c.name;
        EXPECT_EQ(world.container.read(appStartupStateProvider), c.verdict) << c.name;
        EXPECT_EQ(world.auth->calls, c.revalidations) << c.name;
    }
}

TEST(StartupState, FollowsTheRejectedFlagAndALoadingRestore) {
    StartupWorld world("700100200", Revalidation::hangs);
    // Waits for the storage alone. Waiting for the restore at this point would not end, since its
    // check is held at the gate.
    syncWait(*world.clock, world.container.future(userStorageProvider));
    // While the check is still open, a stored id counts as linked, so start-up need not wait for
    // the backend. The bearer stays unsettled until the answer is there.
    EXPECT_EQ(world.container.read(appStartupStateProvider), AppStartupState::readyLinked);
    EXPECT_FALSE(world.bearer->restoreSettled());
    // The flag wins over a restore that is still loading, and taking it back lets the verdict
    // follow the restore again.
    world.container.set(sessionRejectedProvider, true);
    EXPECT_EQ(world.container.read(appStartupStateProvider), AppStartupState::readyReauthRequired);
    world.container.set(sessionRejectedProvider, false);
    // Has to come before the wait below, which needs the check to finish.
    world.gate->complete();
    EXPECT_EQ(syncWait(*world.clock, world.container.future(sessionRestoreProvider)), SessionRestore::valid);
    EXPECT_EQ(world.container.read(appStartupStateProvider), AppStartupState::readyLinked);
    EXPECT_TRUE(world.bearer->restoreSettled());
    // Kept for the process: a reload of the account does not revalidate again.
    world.container.invalidate(userStorageProvider);
    syncWait(*world.clock, world.container.future(sessionRestoreProvider));
    EXPECT_EQ(world.auth->calls, 1);
}

}  // namespace
}  // namespace vx
