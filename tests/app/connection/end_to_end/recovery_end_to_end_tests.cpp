// The connection controller over the real channels to the real native host, which runs the
// stand-in core from the stage. Real threads and real time; every wait is bounded. The attempt is
// the scripted one (production's start through the core client, a scripted proof); the survival
// check runs the production probe round with a scripted probe beside the real core-alive checks.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/backend/backend_providers.h"
#include "app/connection/cues/audio_manager.h"
#include "app/connection/probes/probe_providers.h"
#include "app/connection/state/app_state.h"
#include "app/core_client/vpn_core.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "app/providers/app_messenger_provider.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "core_host/channels/core_channels.h"
#include "core_host/channels/runner_window.h"
#include "core_host/channels/window_thread_task.h"
#include "core_host/core_host.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "platform/linux/linux_host_platform.h"
#include "tests/support/eventually.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/recording_cues.h"
#include "tests/support/scripted_attempt.h"
#include "tests/support/scripted_tunnel_probe.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The host looks for the core beside its executable; here that is the stage, not the test.
class StageShellFolders final : public platform::ShellFolders {
public:
    // The wrapped folders are held by reference, so they must outlive this object. The fixture
    // declares linuxPlatform ahead of folders for that reason. The executable path is owned here.
    StageShellFolders(platform::ShellFolders& system, std::filesystem::path executable)
        : _system(system), _executable(std::move(executable)) {}
    std::optional<std::filesystem::path> LocalAppDataFolder() override { return _system.LocalAppDataFolder(); }
    std::optional<std::filesystem::path> TempFolder() override { return _system.TempFolder(); }
    // The one answer that is replaced; the two above go through to the system's folders.
    std::optional<std::filesystem::path> ModuleFileName() override { return _executable; }

private:
    platform::ShellFolders& _system;
    std::filesystem::path _executable;
};

// Handles pending Qt events for at most 20 ms. The waits use this as their step between two looks
// at a condition, so that work posted to the test's own thread gets done while the test waits.
void passEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

// Joins both ends in one process: the provider container on the test's thread, the native host on
// the window thread, and the messenger between them. Members that take a reference to another
// member are declared after it.
class RecoveryEndToEnd : public ::testing::Test {
protected:
    RecoveryEndToEnd() {
        std::filesystem::create_directories(home / "data");
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // hence the mode 0700 set next.
        std::filesystem::create_directories(home / "run");
        ::chmod((home / "run").c_str(), 0700);
        // Runs on the window thread, as the shutdown in the destructor does, and before
        // vpnCoreProvider is read below, so the handlers are in place before the app side has
        // anything to send.
        host::RunOnWindowThread(*window, [&] { host::RegisterCoreChannels(coreHost, messenger.platformSide(), runnerWindow); });

        // Put into the back end before any store is opened over it, so the first reader already
        // finds an account id.
        settings->entries["vx.chat_id"] = std::string("424242");
        auto& c = *container;
        c.overrideWith(clockProvider, [clock = clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
        // A plain pointer into the fixture's messenger, which the container does not own. The
        // destructor therefore drops the container before it shuts the messenger down.
        c.overrideWith(appMessengerProvider,
                       [this](const ProviderRef&) -> engine::BinaryMessenger* { return &messenger.appSide(); });
        c.overrideWith(sharedPrefsProvider, [backend = settings](ProviderRef) { return SettingsStore::open(backend); });
        c.overrideWith(apiClientProvider, [bearer = bearer](const ProviderRef& ref) {
            return std::make_shared<ApiClient>(ref.read(sessionTransportProvider), bearer);
        });
        c.overrideWith(audioManagerProvider, [cues = cues](const ProviderRef&) {
            return std::make_shared<AudioManager>(test::recordingPlayers(cues));
        });
        c.overrideWith(vpnExceptionsRuntimeProvider, [clock = clock](const ProviderRef&) {
            // The eligibility fetch ends at once with no value, so this part asks no server
            // anything.
            return std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
                .clock = clock,
                .eligibilityFetch = [](std::string) -> QCoro::Task<std::optional<VpnExceptionsEligibility>> {
                    co_return std::nullopt;
                },
                .windowsFolder = nullptr,
            });
        });
        // The probe gets the token the destructor cancels, so a round still in flight can be ended
        // at teardown.
        probe = std::make_shared<test::ScriptedTunnelProbe>(clock, ending.token());
        probe->takes = 200ms;
        c.overrideWith(tunnelProbeProvider, [p = probe](const ProviderRef&) -> std::shared_ptr<TunnelProbe> { return p; });
        c.overrideWith(windowsPathChecksProvider, [](const ProviderRef&) -> std::shared_ptr<PathChecks> {
            return std::make_shared<test::PassingPathChecks>();
        });
        // The attempt needs the core client, so this read comes in the middle of the overrides.
        // The attempt's own override still precedes the first use of vpnProvider, which happens
        // only in controller() or state().
        attempt = std::make_shared<test::ScriptedAttempt>(c.read(vpnCoreProvider), clock);
        // No script is queued in this fixture, so the first connect and the reconnect both take
        // these fallback timings.
        attempt->fallback.prepareTakes = 100ms;
        attempt->fallback.proveTakes = 100ms;
        c.overrideWith(fullVpnAttemptProvider,
                       [a = attempt](const ProviderRef&) -> std::shared_ptr<FullVpnAttempt> { return a; });
        // Listening starts before any connect, so the first core's event is not missed. A message
        // "pid=4321" passes the prefix check, substr(4) leaves "4321", and corePid becomes 4321.
        // Later events without that prefix leave the number alone, so it still names a core that
        // has died.
        listening = c.read(vpnCoreProvider)->events().listen([this](const VpnCoreEvent& event) {
            const std::string message = event.message.value_or("");
            if (event.state == VpnCoreState::starting && message.starts_with("pid=")) {
                corePid = std::stoi(message.substr(4));
            }
        });
    }

    // The order matters. Probes are cancelled first, then the connection is switched off while
    // both ends still work, then the app side goes, then the host. The window thread stops last
    // because the host's shutdown runs on it.
    ~RecoveryEndToEnd() override {
        ending.cancel();
        // controller() would create a controller just to switch it off, so the flag keeps a test
        // that never made one from doing so.
        if (controllerMade) {
            syncWait(controller().setMode(VpnMode::off), 20s);
        }
        container.reset();
        host::RunOnWindowThread(*window, [&] { host::ShutdownCoreHost(coreHost); });
        messenger.shutdown();
        window->stop();
    }

    VpnController& controller() {
        controllerMade = true;
        return container->controller(vpnProvider);
    }
    VpnState state() { return container->read(vpnProvider); }
    // Looks at the condition again and again, passing Qt events in between, until it holds or the
    // limit is over; the result says which.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return test::eventually(condition, limit, passEvents);
    }
    void connect() {
        controller();
        // Gives the controller's start-up work time to finish, so that it does not overlap the
        // connect request.
        waitFor([&] { return controller().bootstrapDone(); }, 10s);
        syncWait(controller().setMode(VpnMode::gamingFirst), 30s);
        ASSERT_EQ(state().connection, ConnectionStatus::connected);
        // The pid comes with an event of its own, which may be handled after setMode has ended, so
        // connected alone does not mean the number is there yet.
        ASSERT_TRUE(waitFor([&] { return corePid > 0; }, 5s));
    }

    // Declared first and so destroyed last: the folder stays until the host and the container that
    // may use it are gone.
    test::TempFolder home;
    std::map<std::string, std::string> environment = {
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_RUNTIME_DIR", (home / "run").string()},
    };
    // A name outside the map reads as unset. Through this lookup the platform sees the three
    // folders under home and none of the real user's variables.
    host::LinuxHostPlatform linuxPlatform{[this](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    }};
    host::HostPlatform& system = linuxPlatform.platform();
    StageShellFolders folders{system.shellFolders, std::filesystem::path(VX_STAGE_DIR) / "VXVPN"};
    // The system's own services in the same places, except the seventh, where the stage folders
    // stand in for system.shellFolders.
    host::HostPlatform platform{system.files,   system.dataProtection, system.registry, system.adapters,
                                system.devices, system.resolverCache,  folders,         system.processInfo,
                                system.clock,   system.processes,      system.changes,  system.environment};
    host::CoreHost coreHost{platform};
    std::shared_ptr<engine::QtUiTaskRunner> ui = std::make_shared<engine::QtUiTaskRunner>();
    std::shared_ptr<engine::ThreadTaskRunner> window = std::make_shared<engine::ThreadTaskRunner>("window");
    engine::Messenger messenger{ui, window};
    host::RunnerWindow runnerWindow{coreHost, window};

    LogCapture log;
    std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
    std::shared_ptr<test::MemorySettingsBackend> settings = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<test::CueLog> cues = std::make_shared<test::CueLog>();
    CancellationSource ending;
    // Held by pointer so that the destructor can end it at a chosen moment, before the host and
    // the messenger.
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::shared_ptr<test::ScriptedTunnelProbe> probe;
    std::shared_ptr<test::ScriptedAttempt> attempt;
    Subscription listening;
    // Zero until a core has been reported; afterwards the pid of the one started last.
    int corePid = 0;
    bool controllerMade = false;
};

TEST_F(RecoveryEndToEnd, AKilledCoreIsReplacedByANewVerifiedConnection) {
    connect();
    const int firstPid = corePid;
    // SIGKILL cannot be caught, so the core gets no chance to say goodbye and the loss has to be
    // noticed from outside.
    ASSERT_EQ(::kill(firstPid, SIGKILL), 0);
    EXPECT_TRUE(waitFor([&] { return state().connection != ConnectionStatus::connected; }, 10s))
        << "the screen stops saying connected";
    // Both halves are needed: connected alone could be said of the old core, and a new pid alone
    // could be a core whose proof is still running.
    EXPECT_TRUE(waitFor([&] { return state().connection == ConnectionStatus::connected && corePid != firstPid; }, 40s))
        << "recovered to a new core";
    // One attempt for the connect and one for the recovery, so the first retry was enough.
    EXPECT_EQ(attempt->seen.size(), 2u);
    EXPECT_TRUE(log.contains("[net_recovery.v1] RECOVERED after attempt 1"));
    // Asks through the core client, not the screen's state, so the two have to agree.
    EXPECT_TRUE(syncWait(container->read(vpnCoreProvider)->isOurVpnRunning(), 10s));
}

TEST_F(RecoveryEndToEnd, ANetworkLossWithTheTunnelAliveKeepsIt) {
    connect();
    const int pid = corePid;
    // The host answers a state query with a network-lost event while its core runs.
    EXPECT_TRUE(syncWait(container->read(vpnCoreProvider)->queryVpnState(), 10s));
    // This wait has to come before the checks below. Until the survival check has decided, the
    // state, the attempt count and the pid would look right even if a teardown were about to
    // follow.
    EXPECT_TRUE(waitFor([&] { return log.contains("datapath verified alive before attempt 1 - NOT tearing it down"); },
                        20s));
    EXPECT_EQ(state().connection, ConnectionStatus::connected);
    EXPECT_EQ(attempt->seen.size(), 1u) << "no reconnect";
    EXPECT_EQ(corePid, pid);
}

}  // namespace
}  // namespace vx
