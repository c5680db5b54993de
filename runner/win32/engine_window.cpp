// Before <windows.h>, whose macros would rename one of the services' methods.
#include "platform/win32/windows_host_platform.h"

#include "runner/win32/engine_window.h"

#include "core_host/channels/core_channels.h"
#include "core_host/event_delivery.h"
#include "core_host/network_monitor.h"
#include "platform/console/console_log.h"

namespace vx::runner {

EngineWindow::EngineWindow(engine::EngineProject project, platform::Registry& registry,
                           platform::SingleInstance& instance)
    : Win32Window(registry),
      project_(std::move(project)),
      instance_(instance),
      runner_(std::make_shared<engine::WindowThreadTaskRunner>()) {}

EngineWindow::~EngineWindow() {
    // The window may still be there when the engine failed: the ready mark, the host and the engine
    // go first, the window with the base part.
    OnWindowDestroyed();
    runner_->stop();
}

bool EngineWindow::StartHost() {
    try {
        machine_ = std::make_unique<host::WindowsHostPlatform>();
    } catch (...) {
        platform::ConsoleLine("[boot]", "host platform unavailable: " + platform::CurrentExceptionText());
        return false;
    }
    host_ = std::make_unique<host::CoreHost>(machine_->platform());
    return true;
}

bool EngineWindow::OnWindowCreated() {
    if (!Win32Window::OnWindowCreated()) return false;
    RECT client{};
    ::GetClientRect(Handle(), &client);
    controller_ = std::make_unique<engine::ViewController>(client.right - client.left, client.bottom - client.top,
                                                           project_, runner_);
    if (!controller_->engine() || !controller_->view()) {
        platform::ConsoleLine("[boot]", controller_->error());
        return false;
    }
    if (!StartHost()) return false;

    // The deep-link receiver is the one native plug-in of this build; the window raises itself
    // from the later launch.
    links_ = std::make_unique<LinkReceiver>(nullptr);
    links_->Register(controller_->engine()->messenger());
    // From here a later launch may hand its link over.
    if (!instance_.MarkReady(reinterpret_cast<std::uintptr_t>(Handle()), links_.get())) {
        platform::ConsoleLine("[boot]", "later launches cannot hand over: the window cannot be marked ready: " +
                                            instance_.FailureReason());
    }
    channelsRegistered_ = true;
    try {
        // A resume comes from the host's own watch, on its thread.
        host::RegisterCoreChannels(*host_, controller_->engine()->messenger(), *this,
                                   [runner = runner_, coreHost = host_.get()] {
                                       runner->post([coreHost] { host::OnSystemResume(*coreHost); });
                                   });
    } catch (...) {
        platform::ConsoleLine("[boot]", "could not register the host's channels: " + platform::CurrentExceptionText());
        return false;
    }
    AttachContent(controller_->view());
    controller_->SetNextFrameCallback([this] { RevealWindow(); });
    controller_->ForceRedraw();
    return true;
}

void EngineWindow::OnWindowDestroyed() {
    instance_.ClearReady();
    if (channelsRegistered_) {
        channelsRegistered_ = false;
        try {
            host::ShutdownCoreHost(*host_);
        } catch (...) {
            platform::ConsoleLine("[shutdown]",
                                  "the core host could not be shut down: " + platform::CurrentExceptionText());
        }
    }
    // Shuts the engine down: the application lets go of its view and its channels.
    controller_.reset();
    Win32Window::OnWindowDestroyed();
}

bool EngineWindow::PostDeliverEvents() {
    // The handle stays the same from the channels' registration to the host's shutdown.
    return ::PostMessageW(Handle(), host::kDeliverEventsMessage, 0, 0) != FALSE;
}

LRESULT EngineWindow::HandleMessage(HWND window, UINT message, WPARAM word, LPARAM data) {
    // Never offered to the engine.
    if (message == host::kDeliverEventsMessage) {
        if (host_) host::DeliverPendingEvents(*host_);
        return 0;
    }
    if (controller_) {
        if (auto handled = controller_->HandleTopLevelWindowProcMessage(window, message, word, data)) return *handled;
    }
    if (message == WM_FONTCHANGE && controller_) controller_->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, word, data);
}

}  // namespace vx::runner
