// The core client over the real channels to the real native host, which starts the stand-in core
// from the stage's "bin" folder. Real threads and real time; every wait is bounded.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/core_client/vpn_core.h"
#include "app/foundation/time/real_clock.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "contract/core_channel.h"
#include "core_host/channels/core_channels.h"
#include "core_host/channels/runner_window.h"
#include "core_host/channels/window_thread_task.h"
#include "core_host/core_host.h"
#include "platform/linux/linux_host_platform.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "tests/support/eventually.h"
#include "tests/support/stage_shell_folders.h"
#include "tests/support/temp_folder.h"
#include "tests/support/scripted_attempt.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// Runs `work` on the host's window thread and waits for it.
// Ends with the work, passing on what it threw, or at once when the window thread refused it.
void onWindowThread(engine::TaskRunner& window, std::function<void()> work) {
    // Callers may capture locals by reference in the work, because this call does not return while
    // the work is still running.
    host::RunOnWindowThread(window, std::move(work));
}

// The replies and events land on this thread through Qt's event loop.
void passEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// Three threads of control meet here: this one as the app's side, the window thread for the host,
// and the core process that the host starts. The folders and the environment come first, since the
// host finds its data and runtime places through them.
TEST(CoreEndToEnd, StartThenStopOverTheRealChannelsWithTheEventsInOrder) {
    test::TempFolder home;
    std::filesystem::create_directories(home / "data");
    // The runtime folder is then narrowed to its owner, the mode that the XDG rules ask of
    // XDG_RUNTIME_DIR.
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    const std::map<std::string, std::string> environment = {
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
    };
    // Names outside the map read as unset, so the user's real home and data folders do not leak
    // into the run through this lookup. The map is captured by reference and is declared earlier,
    // so it outlives the platform.
    host::LinuxHostPlatform linux([&](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    host::HostPlatform& system = linux.platform();
    test::StageShellFolders folders(system.shellFolders, std::filesystem::path(VX_STAGE_DIR) / "VXVPN");
    // The same Linux services in the same positions, with only the shell folders exchanged for the
    // stage's. The list is positional, so a new member of HostPlatform needs its place here too.
    host::HostPlatform platform{system.files,        system.dataProtection, system.registry, system.adapters,
                                system.devices,      system.resolverCache,  folders,         system.processInfo,
                                system.clock,        system.processes,      system.changes,  system.environment,
                                system.dnsRuleLock};
    host::CoreHost coreHost(platform);

    // The app's side of the messenger runs on Qt's loop in this thread, and the platform side runs
    // on the "window" thread.
    auto ui = std::make_shared<engine::QtUiTaskRunner>();
    auto window = std::make_shared<engine::ThreadTaskRunner>("window");
    engine::Messenger messenger(ui, window);
    host::RunnerWindow runnerWindow(coreHost, window);
    // The handlers are registered on the thread that will later serve them, and the wait ensures
    // they exist before the client makes its first call.
    onWindowThread(*window, [&] { host::RegisterCoreChannels(coreHost, messenger.platformSide(), runnerWindow); });

    {
        // The inner scope ends the client and its listener before the host and the messenger are
        // shut down below.
        VpnCore core(messenger.appSide(), std::make_shared<RealClock>());
        std::vector<std::string> events;
        const Subscription listening = core.events().listen([&](const VpnCoreEvent& e) {
            events.push_back(std::string(stateName(e.state)) + ": " + e.message.value_or("<none>"));
        });
        const SubscriptionConfig config = SubscriptionConfig::forFullVpn(
            std::make_shared<const Json>(test::ScriptedAttempt::configuration("de1")), "de1",
            std::chrono::system_clock::now());

        EXPECT_EQ(syncWait(core.logPath(), 10s), std::nullopt) << "no session log before the first start";
        syncWait(core.start(config), 20s);
        EXPECT_TRUE(syncWait(core.isOurVpnRunning(), 10s));
        // The cause is noted and the log path is read while the session still runs; the file
        // itself is read only after the idle event, when the stop has been written too.
        syncWait(core.noteStopCause(std::string(contract::core::kStopCauseUser), 1), 10s);
        const std::optional<std::string> log = syncWait(core.logPath(), 10s);
        syncWait(core.stop(), 20s);
        // The reply to stop and the idle event are separate messages, so the event may still be on
        // its way. Polling keeps Qt's loop turning until it arrives.
        EXPECT_TRUE(test::eventually([&] { return !events.empty() && events.back() == "idle: "; }, 30s, passEvents));
        EXPECT_FALSE(syncWait(core.isOurVpnRunning(), 10s));

        // Two starting events, running, stopping and idle make five. The assertion also guards the
        // indexes below. The first three are checked from the front and the last two from the
        // back, so further events in between do not fail the test.
        ASSERT_GE(events.size(), 5u);
        EXPECT_EQ(events[0], "starting: preparing protected configuration pipe");
        EXPECT_TRUE(events[1].starts_with("starting: pid=")) << events[1];
        EXPECT_EQ(events[2], "running: sing-box up");
        EXPECT_EQ(events[events.size() - 2], "stopping: ");
        EXPECT_EQ(events.back(), "idle: ");

        ASSERT_TRUE(log.has_value());
        // The log lies under the XDG_DATA_HOME given above, which proves that the environment map
        // reached the host.
        EXPECT_TRUE(log->starts_with((home / "data").string())) << *log;
        const std::string sessionLog = test::ReadAll(*log);
        // The 1 is the action number passed to noteStopCause, carried through the channel into the
        // file.
        EXPECT_NE(sessionLog.find("[stop_cause] user action=1"), std::string::npos);
        EXPECT_NE(sessionLog.find("[stop_request] method_channel"), std::string::npos);
    }

    // The order matters: the host is shut down on its own thread, which therefore has to be still
    // running, then the messenger closes, and the thread stops last.
    onWindowThread(*window, [&] { host::ShutdownCoreHost(coreHost); });
    messenger.shutdown();
    window->stop();
}

}  // namespace
}  // namespace vx
