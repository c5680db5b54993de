#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/connection/state/app_state.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "app/providers/provider_container.h"
#include "core_host/channels/runner_window.h"
#include "core_host/core_host.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "platform/linux/linux_host_platform.h"
#include "sandbox/demo_backend.h"
#include "sandbox/probe_world.h"
#include "app/settings/session_bearer.h"
#include "tests/support/memory_settings_backend.h"
#include "tests/support/recording_cues.h"
#include "tests/support/temp_folder.h"

namespace vx::test {

// The whole connect in the sandbox, in real time: the real application side (controller, attempt,
// core client, probes) over the real channels to the real host, which starts the stand-in core;
// the demo backend and the probe servers on loopback. The demo account signs in through the
// backend client itself.
class SandboxConnectWorld {
public:
    // `dataHome` lays out the home and names the data home in it; by default the folder "data".
    explicit SandboxConnectWorld(
        const std::function<std::filesystem::path(const std::filesystem::path& home)>& dataHome = {});
    ~SandboxConnectWorld();

    VpnController& controller() { return container->controller(vpnProvider); }
    VpnState state() { return container->read(vpnProvider); }
    void signIn();
    // The host's session log of the last start.
    std::string sessionLog();

    LogCapture log;
    std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    TempFolder home;
    std::map<std::string, std::string> environment;
    std::unique_ptr<host::LinuxHostPlatform> linux;
    std::unique_ptr<platform::ShellFolders> folders;
    std::unique_ptr<host::HostPlatform> platform;
    std::unique_ptr<host::CoreHost> coreHost;
    std::shared_ptr<engine::QtUiTaskRunner> ui = std::make_shared<engine::QtUiTaskRunner>();
    std::shared_ptr<engine::ThreadTaskRunner> window = std::make_shared<engine::ThreadTaskRunner>("window");
    std::unique_ptr<engine::Messenger> messenger;
    std::unique_ptr<host::RunnerWindow> runnerWindow;

    sandbox::DemoBackend backend;
    std::unique_ptr<sandbox::SandboxServer> api;
    sandbox::ProbeWorld probes = sandbox::ProbeWorld::ephemeral();
    sandbox::Ipv6Target ipv6{false};

    std::shared_ptr<MemorySettingsBackend> settings = std::make_shared<MemorySettingsBackend>();
    // The backend client's session; a world driving the real screens sets the process's own
    // before the first read, as the screens' settings use that one.
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<CueLog> cues = std::make_shared<CueLog>();
    std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>();
    std::vector<std::string> coreEvents;
    // When each core event arrived.
    std::vector<std::chrono::steady_clock::time_point> coreEventTimes;
    Subscription coreEventsSub;
    std::string account;
};

}  // namespace vx::test
