#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core_host/channels/runner_window.h"
#include "core_host/core_host.h"
#include "engine/app_engine.h"
#include "platform/instance/single_instance.h"
#include "platform/linux/linux_host_platform.h"
#include "runner/link_receiver.h"
#include "runner/window/placement_keeper.h"

class QQuickWindow;

namespace vx::engine { class TaskRunner; }

namespace vx::runner {

inline constexpr const char* kWindowTitle = "VXVPN";

// The one top-level window: opens at its remembered placement, hosts the engine's view, receives
// hand-overs once the links channel exists, registers the native channels and appears with the
// application's first frame.
class MainWindow {
public:
    MainWindow(vx::engine::EngineProject project, std::shared_ptr<vx::engine::TaskRunner> uiRunner,
               std::shared_ptr<vx::engine::TaskRunner> platformRunner, vx::platform::SingleInstance& instance);
    ~MainWindow();

    bool open(const std::string& title, std::string& error);
    // Saves the placement, stops receiving hand-overs, shuts the host down and releases the engine.
    void close();

private:
    // Runs `work` on the host's window thread and waits for it. False with `failure` set when the
    // window thread refused the task or `work` threw; the wait never hangs on either.
    bool runOnPlatformThread(std::function<void()> work, std::string& failure);
    void placeWindow();
    void clampToScreen();
    void bringToFront();
    void scheduleScreenshot();

    std::shared_ptr<vx::engine::TaskRunner> platformRunner_;
    vx::platform::SingleInstance& instance_;
    // Declared before the engine: the host must outlive the window thread's queue and the engine.
    std::unique_ptr<vx::host::LinuxHostPlatform> machine_;
    std::unique_ptr<vx::host::CoreHost> coreHost_;
    std::unique_ptr<vx::host::RunnerWindow> hostWindow_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<PlacementKeeper> placement_;
    std::unique_ptr<LinkReceiver> links_;
    std::unique_ptr<vx::engine::AppEngine> engine_;
    // Set before the registration is tried, so that one that failed halfway is still undone.
    bool channelsRegistered_ = false;
    bool ready_ = false;
};

} // namespace vx::runner
