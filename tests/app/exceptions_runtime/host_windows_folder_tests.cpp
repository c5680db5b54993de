/*
 * Runs the Windows folder source against a fake host and checks which folder it learns, how often
 * it asks, and which programs are refused because of it. A test scripts the host's answer, loads
 * the runtime, which makes the source ask, and then reads the folder or the rules. The refusal is
 * checked on both ways in: adding a program through the controller, and building connect rules
 * from settings that already hold it.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "app/core_client/vpn_core.h"
#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/exceptions_runtime/host_windows_folder.h"
#include "app/foundation/async/spawn.h"
#include "app/settings/storage_providers.h"
#include "tests/app/exceptions_runtime/exceptions_world.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

namespace core = contract::core;

// What the host answers to one ask: a folder, null, a channel failure or a reply that is no text.
struct HostAnswer {
    // The order of the fields matters to the tables below: {"D:\\Win"} is a plain folder,
    // {std::nullopt, true} a failure and {std::nullopt, false, true} a reply that is no text.
    std::optional<std::string> folder;
    bool fails = false;
    bool noText = false;
};

// The controller wants a function that gives a task, so this wraps a storage that is already open.
// Taking it by value lets the coroutine hold its own reference.
QCoro::Task<std::shared_ptr<UserStorage>> opened(std::shared_ptr<UserStorage> storage) { co_return storage; }

// The runtime of an eligible account, its Windows folder from the fake host over the real core
// client.
struct HostFolderWorld {
    // The verdict is stored before any load, so the first load already finds the account eligible
    // with the defaults on.
    HostFolderWorld() {
        storage = w.run(w.container->future(userStorageProvider));
        w.run(storage->vpnExceptions().setEligibilityJson(
            VpnExceptionsEligibility{"424242", true, true, w.clock->utcNow()}.encode()));
    }

    // Earlier scripted replies are cleared first, so a failure from one load does not leak into
    // the next. For a reply that is no text the host gives the number 7.
    void hostAnswers(const HostAnswer& answer) {
        w.host.errorReplies.clear();
        w.host.valueReplies.clear();
        if (answer.noText) w.host.valueReplies[std::string(core::kWindowsFolder)] = engine::Value(7);
        if (answer.fails) w.host.errorReplies[std::string(core::kWindowsFolder)] = {"boom", "no shell", {}};
        w.host.windowsFolder = answer.folder;
    }
    // Counts over the whole life of the world, so the number expected in a table is the total of
    // its loads.
    long asks() const {
        const std::vector<std::string> called = w.host.methodsCalled();
        return std::count(called.begin(), called.end(), std::string(core::kWindowsFolder));
    }

    // Must stay declared before source and runtime: members are initialised in order of
    // declaration, and both take the container or the clock from it.
    ConnectionWorld w;
    std::shared_ptr<HostWindowsFolder> source = std::make_shared<HostWindowsFolder>(w.container->read(vpnCoreProvider));
    // The fetch gives nullopt at once, so eligibility in these tests rests on the stored verdict
    // alone.
    std::shared_ptr<VpnExceptionsRuntime> runtime =
        std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
            .clock = w.clock,
            .eligibilityFetch = [](std::string) -> QCoro::Task<std::optional<VpnExceptionsEligibility>> {
                co_return std::nullopt;
            },
            .windowsFolder = source,
        });
    std::shared_ptr<UserStorage> storage;
};

TEST(HostWindowsFolder, EachLoadAsksUntilTheHostTells) {
    struct Case {
        const char* name;
        std::vector<HostAnswer> perLoad;
        std::vector<std::optional<std::string>> known;  // after each load
        long asks;
    };
    // In the first row the second load does not ask again: the host now says E:\Other, yet D:\Win
    // stays known and the count is 1. In the other rows the first load learned nothing, so the
    // second one asks and the count is 2.
    const Case cases[] = {
        {"a folder is kept", {{"D:\\Win"}, {"E:\\Other"}}, {"D:\\Win", "D:\\Win"}, 1},
        {"none, then a folder", {{std::nullopt}, {"D:\\Win"}}, {std::nullopt, "D:\\Win"}, 2},
        {"a channel failure, then a folder", {{std::nullopt, true}, {"D:\\Win"}}, {std::nullopt, "D:\\Win"}, 2},
        {"a reply that is no text, then a folder",
         {{std::nullopt, false, true}, {"D:\\Win"}},
         {std::nullopt, "D:\\Win"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source keeps a folder once learned, so each case needs a world of its own.
        HostFolderWorld world;
        for (std::size_t i = 0; i < c.perLoad.size(); ++i) {
            world.hostAnswers(c.perLoad[i]);
            world.w.run(world.runtime->load(world.storage));
            EXPECT_EQ(world.runtime->windowsFolder(), c.known[i]) << "load " << i;
        }
        EXPECT_EQ(world.asks(), c.asks);
        const HostAnswer& first = c.perLoad.front();
        // In this table only the first answer of a row can fail or be no text, so the expected log
        // lines depend on it alone. A host that answers null leaves neither line.
        EXPECT_EQ(world.w.linesWith(" windowsFolder: boom no shell; answered with the default").size(),
                  first.fails ? 1u : 0u);
        EXPECT_EQ(world.w.linesWith("the host's Windows folder is unknown").size(), first.noText ? 1u : 0u);
    }
}

TEST(HostWindowsFolder, AsksThatOverlapShareOneQuery) {
    HostFolderWorld world;
    spawn(world.source->learn(), "first ask");
    world.w.run(world.source->learn());
    // Gives the spawned first ask time to end before the calls are counted.
    world.w.pass(std::chrono::milliseconds(10));
    EXPECT_EQ(world.asks(), 1);
    EXPECT_EQ(world.source->windowsFolder(), "C:\\Windows");
}

// The screen and the rules a connect starts with refuse by the host's folder, or by
// "c:\windows" while the host cannot tell.
TEST(HostWindowsFolder, TheScreenAndTheConnectRulesRefuseByTheHostsFolder) {
    struct Case {
        std::optional<std::string> host;
        std::string program;
        bool refused;
    };
    // The same program changes sides with the host's folder: C:\Windows\notepad.exe is accepted
    // while the host says D:\Win, and c:\windows\notepad.exe is refused when it says nothing.
    // D:\Win is then an ordinary folder.
    const Case cases[] = {
        {"D:\\Win", "D:\\Win\\notepad.exe", true},
        {"D:\\Win", "C:\\Windows\\notepad.exe", false},
        {std::nullopt, "D:\\Win\\notepad.exe", false},
        {std::nullopt, "c:\\windows\\notepad.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.value_or("none") + " " + c.program);
        HostFolderWorld world;
        world.hostAnswers({c.host});
        auto controller = std::make_shared<VpnExceptionsController>(
            [storage = world.storage] { return opened(storage); }, world.runtime, std::make_shared<FakeDevice>());
        // The load comes before addApp so that the host's folder is known when the program is
        // judged.
        world.w.run(controller->load());
        const std::optional<std::string> rejected = world.w.run(controller->addApp({c.program, "notepad", false}));
        EXPECT_EQ(rejected, c.refused ? std::optional<std::string>(message(AppRejection::system)) : std::nullopt);
        // An accepted program was already saved by addApp. A refused one is saved around that
        // check, so in both cases the settings hold the program when the rules are built.
        if (c.refused) {
            // Stored before (by an older version, say): still not in the rules.
            VpnExceptionsSettings settings = world.runtime->settings();
            settings.apps.push_back({c.program, "notepad", true});
            world.w.run(world.runtime->save(world.storage, settings));
        }
        controller->dispose();

        world.w.run(world.runtime->load(world.storage));  // what a connect does first
        const std::optional<VpnExceptionRules> rules = world.runtime->rulesForConnect();
        // Rules exist even when the program is refused, because the catalog defaults are on and
        // supply other entries. Only the program itself is left out.
        ASSERT_TRUE(rules);
        const std::vector<std::string>& programs = rules->windowsExePaths();
        EXPECT_EQ(std::count(programs.begin(), programs.end(), c.program), c.refused ? 0 : 1);
    }
}

}  // namespace
}  // namespace vx::test
