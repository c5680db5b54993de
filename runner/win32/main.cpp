// VXVPN.exe: one instance per logon session runs the window, which hosts the engine and the
// native core host; a later launch hands its link over and exits, "--vx-cleanup" runs the
// maintenance sweep.

// Before <windows.h>, whose macros would rename one of the services' methods.
#include "platform/win32/windows_host_platform.h"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <objbase.h>

#include <memory>

#include "core_host/cleanup.h"
#include "platform/console/console_log.h"
#include "platform/instance/windows_single_instance.h"
#include "platform/registry/windows_registry.h"
#include "runner/shell/instance_entry.h"
#include "runner/win32/command_line.h"
#include "runner/win32/engine_window.h"
#include "runner/win32/win32_window.h"

namespace {

constexpr wchar_t kWindowTitle[] = L"VXVPN";

void RunCleanup() {
    try {
        vx::host::WindowsHostPlatform machine;
        vx::host::RunCleanup(machine.platform());
    } catch (...) {
        // The switch's outcome is not reported; the reason still reaches the console.
        vx::platform::ConsoleLine("[tun_sweep]", "cleanup failed: " + vx::platform::CurrentExceptionText());
    }
}

// A GUI program gets no console: started from a terminal without its standard error redirected, a
// launch's failure lines go to that terminal. Answers whether it attached.
bool UseStartingConsole() {
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error && error != INVALID_HANDLE_VALUE) return false;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    // Readable too: the console writer asks it whether it is a console, and then writes UTF-16.
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        ::FreeConsole();
        return false;
    }
    ::SetStdHandle(STD_ERROR_HANDLE, console);
    return true;
}

// A window attached to the terminal would be ended when that terminal closes; its later lines go
// nowhere.
void LeaveStartingConsole() {
    // Host and engine threads may be writing a line through the handle: it goes out of use under
    // the console's lock and is closed only then.
    HANDLE console = nullptr;
    vx::platform::BetweenConsoleLines([&console] {
        console = ::GetStdHandle(STD_ERROR_HANDLE);
        ::SetStdHandle(STD_ERROR_HANDLE, nullptr);
    });
    ::CloseHandle(console);
    ::FreeConsole();
}

int RunWindow(vx::platform::SingleInstance& instance, bool attachedConsole) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    vx::engine::EngineProject project;
    const auto image = vx::platform::OwnImagePath();
    project.dataDir = std::filesystem::path(image.value_or(L"")).parent_path() / "data";
    project.arguments = vx::runner::CommandLineArgsUtf8();

    vx::platform::WindowsRegistry registry;
    auto window = std::make_unique<vx::runner::EngineWindow>(project, registry, instance);
    const vx::runner::Frame frame = vx::runner::ComputeInitialFrame(registry);
    if (!window->OpenWindow(kWindowTitle, frame)) {
        // COM stays initialised: the process ends now.
        window.reset();
        return 1;
    }
    window->SetPostQuitOnDestroy(true);
    if (attachedConsole) LeaveStartingConsole();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    ::CoUninitialize();
    window.reset();
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const bool attachedConsole = UseStartingConsole();
    vx::platform::WindowsSingleInstance instance;
    vx::runner::InstanceActions actions;
    actions.cleanup = RunCleanup;
    actions.runWindow = [&instance, attachedConsole] { return RunWindow(instance, attachedConsole); };
    return vx::runner::RunInstanceEntry(vx::runner::CommandLineArgsUtf8(), instance, actions);
}
