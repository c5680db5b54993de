// The account gate before a connect, as the home screen reaches it: verdicts, the dialog, the
// cabinet round trip and its window, over the application's gate and a container of fakes.
#include <gtest/gtest.h>

#include "app/connection/state/startup_state.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/account_gate.h"
#include "app/settings/storage_providers.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using V = AppStartupState;

// Runs the real gate from accountGateFor in a provider container whose start-up verdict, clock and
// user storage are replaced, with a fake host that keeps a record of dialogs and routes. A test
// sets the verdict and the host's answers first, then calls ensure, which blocks until the gate's
// task has its answer. The trip to the cabinet is played by the host's onCabinet hook, which can
// move the clock, link the account or break the settings before the gate goes on.
struct GateWorld {
    test::MemorySettings settings;
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    V verdict = V::readyAnonymous;
    CancellationSource screen;
    int resumeAsked = 0;
    ProviderContainer container;
    std::shared_ptr<ConnectAccountGate> gate;

    GateWorld() {
        // The overrides capture this and read the fields when they are evaluated, so a world must
        // stay where it was built: in a copy or a moved world they would still read the old
        // object.
        container.overrideWith(appStartupStateProvider, [this](const ProviderRef&) { return verdict; });
        container.overrideWith(clockProvider, [this](const ProviderRef&) -> std::shared_ptr<Clock> { return settings.clock; });
        container.overrideWith(userStorageProvider, [this](const ProviderRef&) { return settings.source()(); });
        gate = accountGateFor(container, host, screen.token());
    }
    // The verdict is computed again when the device's account changed.
    void become(V next) {
        verdict = next;
        // Changing the field alone does not tell the container that a verdict it already computed
        // is stale.
        container.invalidate(appStartupStateProvider);
    }
    bool ensure(bool withResume = true) {
        std::function<bool()> resume;
        if (withResume) {
            resume = [this] {
                // The callback agrees whenever it is asked, so a false from ensure is the gate's
                // own decision; the counter shows whether the gate asked at all.
                ++resumeAsked;
                return true;
            };
        }
        return syncWait(gate->ensureLinked(std::move(resume)));
    }
};

TEST(ConnectAccountGate, LinkedOrOfflineGoOnWithoutADialog) {
    for (const V verdict : {V::readyLinked, V::readyOffline}) {
        GateWorld world;
        world.verdict = verdict;
        EXPECT_TRUE(world.ensure()) << toString(verdict);
        EXPECT_TRUE(world.host->confirms.empty()) << toString(verdict);
    }
}

TEST(ConnectAccountGate, TheDialogExplainsAndDecliningOpensNothing) {
    const std::pair<V, const char*> cases[] = {
        {V::readyAnonymous, "Для подключения войдите в профиль."},
        {V::readyReauthRequired, "Нужно повторно подтвердить аккаунт — это делается в профиле."}};
    for (const auto& [verdict, text] : cases) {
        GateWorld world;
        world.verdict = verdict;
        world.host->answers = {false};
        EXPECT_FALSE(world.ensure());
        ASSERT_EQ(world.host->confirms.size(), 1u);
        EXPECT_EQ(world.host->confirms[0].title, "Нужен аккаунт");
        EXPECT_EQ(world.host->confirms[0].text, text);
        EXPECT_EQ(world.host->confirms[0].cancelLabel, "Отмена");
        EXPECT_EQ(world.host->confirms[0].confirmLabel, "Перейти в профиль");
        EXPECT_EQ(world.host->confirms[0].icon, "link");
        EXPECT_TRUE(world.host->confirms[0].confirmFilled);
        EXPECT_TRUE(world.host->routes.empty());
    }
}

TEST(ConnectAccountGate, ResumesOnlyInTimeLinkedAndWanted) {
    struct Case {
        const char* name;
        std::chrono::seconds away;
        bool linkedThere;
        bool withResume;
        bool answer;
        int asked;
    };
    // The limit of 10 minutes is inclusive: 600s still resumes, 601s does not. Where asked is 0
    // the gate has to refuse without consulting the resume rule.
    const Case cases[] = {
        {"back after 9 minutes, linked", 9min, true, true, true, 1},
        {"back after exactly 10 minutes", 600s, true, true, true, 1},
        {"back after 10 minutes and a second", 601s, true, true, false, 0},
        {"not linked there", 1min, false, true, false, 0},
        {"caller gave no resume rule", 1min, true, false, false, 0},
    };
    for (const Case& c : cases) {
        GateWorld world;
        world.host->answers = {true};
        world.host->onCabinet = [&world, c] {
            world.settings.clock->advance(c.away);
            if (c.linkedThere) world.become(V::readyLinked);
        };
        EXPECT_EQ(world.ensure(c.withResume), c.answer) << c.name;
        EXPECT_EQ(world.resumeAsked, c.asked) << c.name;
        // The cabinet opens once in every row, also in those that end in false, so the refusal is
        // decided after the return and not before the trip.
        EXPECT_EQ(world.host->routes, std::vector<std::string>{"cabinet"}) << c.name;
    }
}

TEST(ConnectAccountGate, AGoneScreenOrUnreadableSettingsAnswerFalse) {
    GateWorld gone;
    gone.screen.cancel();
    EXPECT_FALSE(gone.ensure());
    EXPECT_TRUE(gone.host->confirms.empty());

    GateWorld unreadable;
    unreadable.host->answers = {true};
    // Reads start to fail only during the visit, after the account is linked, so the linked
    // verdict alone must not be enough to resume.
    unreadable.host->onCabinet = [&unreadable] {
        unreadable.become(V::readyLinked);
        unreadable.settings.readFails = true;
    };
    EXPECT_FALSE(unreadable.ensure());
    EXPECT_EQ(unreadable.resumeAsked, 0);
}

}  // namespace
}  // namespace vx
