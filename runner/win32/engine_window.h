#pragma once
// The main window hosting the engine: the view fills its client area, later launches may hand
// their link over once the receiver is registered, the host's channels are registered, and the
// window appears with the application's first frame. Closing it shuts the host down and releases
// the engine. Window thread only.

#include <memory>

#include "core_host/core_host.h"
#include "core_host/window_poster.h"
#include "engine/app_engine.h"
#include "engine/win32/view_controller.h"
#include "engine/win32/window_thread_task_runner.h"
#include "platform/instance/single_instance.h"
#include "runner/link_receiver.h"
#include "runner/win32/win32_window.h"

namespace vx::host {
class WindowsHostPlatform;
}

namespace vx::runner {

// The host reaches it only through the delivery message (WM_APP + 0x29), posted from any thread.
class EngineWindow final : public Win32Window, private host::WindowPoster {
public:
    EngineWindow(engine::EngineProject project, platform::Registry& registry, platform::SingleInstance& instance);
    ~EngineWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM word, LPARAM data) override;
    bool OnWindowCreated() override;
    void OnWindowDestroyed() override;

private:
    bool StartHost();
    bool PostDeliverEvents() override;

    engine::EngineProject project_;
    platform::SingleInstance& instance_;
    // Both ends of the messenger and the host's window thread: this thread's message loop.
    std::shared_ptr<engine::WindowThreadTaskRunner> runner_;
    // Declared before the engine: the host outlives it and the runner's queue.
    std::unique_ptr<host::WindowsHostPlatform> machine_;
    std::unique_ptr<host::CoreHost> host_;
    std::unique_ptr<LinkReceiver> links_;
    std::unique_ptr<engine::ViewController> controller_;
    bool channelsRegistered_ = false;
};

}  // namespace vx::runner
