// The exceptions screen over the real exceptions controller and a connection a test scripts.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>

#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"
#include "tests/support/eventually.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/app/screen_models/scripted_host.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Runs the exceptions screen model over the real controller, runtime and user storage on a virtual
// clock, while the device, the Windows folder, the connection and the host are scripted. An edit
// goes from the model through the source to the controller, which checks and stores it, and comes
// back to the model as a change. Changes of the connection arrive on a second path, the callback
// that the source registers through listen. Tests load the source before they edit or apply, since
// the screen does not count as loaded until then.
class FixedWindowsFolder final : public WindowsFolderSource {
public:
    std::optional<std::string> windowsFolder() const override { return std::string("D:\\Win"); }
};

// Programs that all are missing; picks a test scripts.
class FakeDevice final : public VpnExceptionsDevice {
public:
    // Empty means the user cancelled the dialog.
    std::optional<InstalledApp> nextPick;
    QCoro::Task<std::optional<InstalledApp>> pickProgram() override { co_return nextPick; }
    // The paths asked for are ignored. This empty answer is what later gives an added program's
    // tile its "Файл не найден" subtitle.
    QCoro::Task<std::set<std::string>> installed(std::vector<std::string>) override { co_return std::set<std::string>{}; }
    QCoro::Task<std::set<std::string>> registeredBrowsers() override { co_return std::set<std::string>{}; }
};

// The exceptions runtime for the account "123", eligible, with its Windows in D:\Win.
struct World {
    World() {
        // Put into the backend before the store opens on it, and the same id as in the eligibility
        // record below, so that the record belongs to the current account.
        backend->entries["vx.chat_id"] = std::string("123");
        storage = std::make_shared<UserStorage>(syncWait(*clock, SettingsStore::open(backend)), clock);
        runtime = std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
            .clock = clock,
            .eligibilityFetch = [](std::string) -> QCoro::Task<std::optional<VpnExceptionsEligibility>> {
                co_return std::nullopt;
            },
            .windowsFolder = std::make_shared<FixedWindowsFolder>(),
        });
        // Stamped with the virtual clock's present time, so the record is fresh when the source
        // loads.
        run(storage->vpnExceptions().setEligibilityJson(
            VpnExceptionsEligibility{"123", true, true, clock->utcNow()}.encode()));
    }
    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return syncWait(*clock, std::move(task));
    }

    // Clock and backend are ready before the constructor body runs, because their initializers
    // come first; storage and runtime stay null until the body fills them.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<VpnExceptionsRuntime> runtime;
};

struct ScriptedConnection {
    VpnState state;
    std::optional<VpnExceptionRules> applied;
    VpnExceptionsApplyOutcome answer = VpnExceptionsApplyOutcome::applied;
    int reapplies = 0;
    std::function<void()> changed;

    ExceptionsConnection seam() {
        // The functions capture this and read the fields at each call, so a test can change the
        // state or the scripted answer between calls. The object must therefore stay in place and
        // outlive whoever holds the seam.
        return {.state = [this] { return state; },
                .applied = [this] { return applied; },
                .reapply = [this]() -> QCoro::Task<VpnExceptionsApplyOutcome> {
                    ++reapplies;
                    const VpnExceptionsApplyOutcome outcome = answer;
                    co_return outcome;
                },
                .listen = [this](std::function<void()> callback) {
                    // There is one slot: a second listen would replace the first callback. Ending
                    // the subscription empties the slot, which the last test uses to see that the
                    // source has let go.
                    changed = std::move(callback);
                    return Subscription([this] { changed = nullptr; });
                }};
    }
};

class ExceptionsScreenOverController : public ::testing::Test {
protected:
    ExceptionsScreenOverController() {
        connection.state.connection = ConnectionStatus::connected;
        connection.state.mode = VpnMode::gamingFirst;
        const std::shared_ptr<UserStorage> storage = world.storage;
        controller = std::make_shared<VpnExceptionsController>(
            [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
                std::shared_ptr<UserStorage> current = storage;
                co_return current;
            },
            world.runtime, device);
        // Controller and source are given the same runtime, so an edit made through one is visible
        // in the view of the other.
        source = std::make_shared<ControllerExceptionsSource>(controller, world.runtime, connection.seam());
        model = std::make_unique<ExceptionsScreenModel>(source, host);
        QObject::connect(model.get(), &ExceptionsScreenModel::changed, [this] { ++changes; });
    }

    World world;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    // Declared before the source and the model and so destroyed after them: when the source goes,
    // its subscription still writes to the changed field in here.
    ScriptedConnection connection;
    std::shared_ptr<VpnExceptionsController> controller;
    std::shared_ptr<ControllerExceptionsSource> source;
    std::shared_ptr<test::ScriptedHost> host = std::make_shared<test::ScriptedHost>();
    std::unique_ptr<ExceptionsScreenModel> model;
    int changes = 0;
};

TEST_F(ExceptionsScreenOverController, EditsAreStoredAndTheScreenHearsThem) {
    EXPECT_FALSE(model->loaded());
    world.run(source->load());
    EXPECT_TRUE(model->loaded());
    EXPECT_TRUE(model->eligible());
    EXPECT_TRUE(source->view().installedChecked);
    EXPECT_GT(changes, 0);

    // The domain is stored in lower case, so "Example.ORG" becomes "example.org" and the second
    // attempt is refused as a duplicate.
    EXPECT_TRUE(world.run(model->runSubmitSite("Example.ORG")));
    EXPECT_FALSE(world.run(model->runSubmitSite("example.org")));
    EXPECT_EQ(model->siteRefusalValue(), "Этот сайт уже в списке.");
    ASSERT_EQ(world.runtime->settings().sites.size(), 1u);
    EXPECT_EQ(world.runtime->settings().sites[0].domain, "example.org");
    ASSERT_TRUE(source->desiredRules());
    EXPECT_NE(std::ranges::find(source->desiredRules()->domains(), "example.org"), source->desiredRules()->domains().end());

    const int before = changes;
    // The state is set before the callback is called, because the callback carries no data and the
    // listener reads the new state through the seam. One call must give exactly one change signal.
    connection.state.connection = ConnectionStatus::reconnecting;
    connection.changed();
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(model->panelValue().title, "Full VPN подключается…");
}

TEST_F(ExceptionsScreenOverController, ProgramsComeFromTheDialogAndAreCheckedByTheRuntime) {
    world.run(source->load());
    struct Case {
        const char* name;
        std::optional<InstalledApp> pick;
        std::optional<std::string> snack;
        bool added;
    };
    // The rows share one world and depend on their order: "the same again" is a duplicate only
    // because the row before added the program. Its path differs just in letter case, so paths are
    // compared without regard to case.
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, std::nullopt, false},
        {"a program", InstalledApp{"C:\\Games\\Tool\\tool.exe", "tool", false}, std::nullopt, true},
        {"the same again", InstalledApp{"c:\\games\\tool\\TOOL.exe", "TOOL", false}, "Это приложение уже в списке.",
         false},
        // The browser flag the dialog's pick carries reaches the check.
        {"a browser", InstalledApp{"C:\\Tools\\chrome.exe", "chrome", true}, std::string(message(AppRejection::browser)),
         false},
        // The Windows folder is the runtime's: here D:\Win, not C:\Windows.
        {"a system program", InstalledApp{"D:\\Win\\notepad.exe", "notepad", false},
         std::string(message(AppRejection::system)), false},
    };
    for (const Case& c : cases) {
        const std::size_t apps = world.runtime->settings().apps.size();
        // Cleared for each row, so the front snack below can only come from this pick.
        host->snacks.clear();
        device->nextPick = c.pick;
        world.run(model->runAddProgram());
        // The list grows from 0 to 1 in the second row and stays at 1 through the refusals after
        // it.
        EXPECT_EQ(world.runtime->settings().apps.size(), apps + (c.added ? 1 : 0)) << c.name;
        EXPECT_EQ(host->snacks.empty() ? std::nullopt : std::optional(host->snacks.front()), c.snack) << c.name;
    }
    // The tile keeps the path as it was first picked, not the spelling of the refused duplicate.
    EXPECT_EQ(model->programTiles().front().subtitle, "Файл не найден: C:\\Games\\Tool\\tool.exe");
}

TEST_F(ExceptionsScreenOverController, ApplyRunsTheConnectionsReapplyAndShowsItsOutcome) {
    world.run(source->load());
    const std::vector<std::pair<VpnExceptionsApplyOutcome, ExceptionsApplyResult>> cases = {
        {VpnExceptionsApplyOutcome::notConnected, ExceptionsApplyResult::notConnected},
        {VpnExceptionsApplyOutcome::alreadyApplied, ExceptionsApplyResult::alreadyApplied},
        {VpnExceptionsApplyOutcome::applied, ExceptionsApplyResult::applied},
        {VpnExceptionsApplyOutcome::rolledBack, ExceptionsApplyResult::rolledBack},
        {VpnExceptionsApplyOutcome::failed, ExceptionsApplyResult::failed},
        {VpnExceptionsApplyOutcome::busy, ExceptionsApplyResult::busy},
    };
    for (const auto& [outcome, shown] : cases) {
        connection.answer = outcome;
        world.run(source->apply());
        EXPECT_EQ(source->view().lastOutcome, shown) << toString(outcome);
        // The busy flag has to drop after every outcome, failed and busy included, or the screen
        // would stay locked.
        EXPECT_FALSE(source->view().applying);
    }
    // Six outcomes, six calls: even notConnected and alreadyApplied are the connection's answers
    // and not shortcuts taken by the source.
    EXPECT_EQ(connection.reapplies, static_cast<int>(cases.size()));
}

// A store that takes no write: the screen still leaves its busy state for the list, the add-site
// dialog keeps its place with the failure, and a switch shows what is stored and says why.
TEST_F(ExceptionsScreenOverController, AChangeThatCouldNotBeSavedSaysSo) {
    VpnExceptionsSettings unseen;
    // The list is marked as set up for the current catalog version but says nothing of the
    // services having been seen, so they count as new. It must be written before writes start to
    // fail.
    unseen.initializedCatalogVersion = world.runtime->catalog().version;
    world.run(world.storage->vpnExceptions().setListJson(unseen.encode()));
    // Set before the load, so marking the catalog as seen fails during it and the first service
    // tile keeps isNew.
    world.backend->failWrites = true;

    world.run(source->load());
    EXPECT_TRUE(model->loaded()) << "a catalog that could not be marked seen still shows";
    ASSERT_FALSE(model->serviceTiles().empty());
    EXPECT_TRUE(model->serviceTiles().front().isNew);

    EXPECT_FALSE(world.run(model->runSubmitSite("example.org")));
    EXPECT_EQ(model->siteRefusalValue(), ExceptionsScreenModel::kSaveFailed);
    EXPECT_TRUE(model->siteTiles().empty());

    // Remembered before the switch is flipped, to show afterwards that the failed write left the
    // old value in place.
    const bool master = model->masterOn();
    model->setMaster(!master);
    // setMaster returns before its outcome is known, so the event loop is pumped until the failure
    // message appears, for at most 30 seconds.
    ASSERT_TRUE(
        test::eventually([&] { return !host->snacks.empty(); }, 30s, [] { QCoreApplication::processEvents(); }));
    // Exactly one snack: neither the failed marking during the load nor the refused site, which
    // reports inside its dialog, may add another.
    EXPECT_EQ(host->snacks, std::vector<std::string>{ExceptionsScreenModel::kSaveFailed});
    EXPECT_EQ(model->masterOn(), master) << "the switch shows what is stored";

    world.backend->failWrites = false;
    EXPECT_TRUE(world.run(model->runSubmitSite("example.org"))) << "the same text lands once the store takes it";
    EXPECT_EQ(model->siteTiles().size(), 1u);
}

TEST_F(ExceptionsScreenOverController, TheScreenIsNotCalledAfterItIsGone) {
    world.run(source->load());
    // The model was given the source as well, so it has to go first: resetting the fixture's
    // pointer alone would leave the source alive and its connection watch in place.
    model.reset();
    source->onChange([] {});
    source.reset();
    EXPECT_FALSE(connection.changed) << "the connection watch ends with the source";
    world.run(controller->addSite("example.net"));  // the controller outlives the screen: no call into it
}

}  // namespace
}  // namespace vx
