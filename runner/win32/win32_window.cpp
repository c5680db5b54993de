/*
 * Runs a top-level window whose messages reach a C++ object: OpenWindow registers the shared class
 * when needed and passes the object through CreateWindowExW, StaticWindowProc stores it in the
 * window's user data at WM_NCCREATE, and later messages go to the virtual HandleMessage. Derived
 * classes fill the window from OnWindowCreated through AttachContent and show it with
 * RevealWindow. A window closed by the user ends in WM_DESTROY, while TearDown starts from the
 * object's side; both run OnWindowDestroyed. The free functions at the end tie placement and theme
 * to a window handle.
 */
#include "runner/win32/win32_window.h"

#include <dwmapi.h>

#include <cstdint>
#include <cstring>

#include "platform/console/console_log.h"
#include "platform/win32api/system_message.h"
#include "runner/shell/window_placement.h"
#include "runner/win32/win32_monitors.h"

namespace vx::runner {
namespace {

constexpr wchar_t kClassName[] = L"Veltrix.MainWindow.v1";
constexpr int kIconResource = 101;
constexpr DWORD kImmersiveDarkMode = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr std::string_view kThemeKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

HINSTANCE Module() { return ::GetModuleHandleW(nullptr); }

// The frame of a window that is neither minimized nor maximized.
bool NormalFrame(HWND window, Frame& frame) {
    RECT rect{};
    // A minimized window reports a position off the screen and a maximized one fills its monitor;
    // saving or clamping either would lose the normal frame. On false, `frame` is untouched.
    if (!window || ::IsIconic(window) || ::IsZoomed(window) || !::GetWindowRect(window, &rect)) return false;
    frame = FrameOf(rect);
    return true;
}

Monitor NearestMonitorOf(HWND window) { return MonitorOf(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)); }

// Looked up when each window is made: Windows 10 from 1607 on scales the title bar itself.
void EnableNonClientDpiScalingFor(HWND window) {
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32) return;
    using Enable = BOOL(WINAPI*)(HWND);
    // Systems without this export return null here, and the call is skipped.
    if (auto enable =
            reinterpret_cast<Enable>(reinterpret_cast<void*>(::GetProcAddress(user32, "EnableNonClientDpiScaling")))) {
        enable(window);
    }
    ::FreeLibrary(user32);
}

}  // namespace

int Win32Window::liveWindows_ = 0;
bool Win32Window::classRegistered_ = false;

Win32Window::Win32Window(platform::Registry& registry) : registry_(registry) { ++liveWindows_; }

Win32Window::~Win32Window() {
    // The count drops first because UnregisterClassIfUnused compares it with zero. Virtual calls
    // made from here reach only this class's versions, so a derived class must do its cleanup in
    // its own destructor.
    --liveWindows_;
    TearDown();
}

bool Win32Window::OpenWindow(const std::wstring& title, const Frame& frame) {
    TearDown();
    if (!classRegistered_) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &StaticWindowProc;
        windowClass.hInstance = Module();
        windowClass.hIcon = ::LoadIconW(Module(), MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kClassName;
        classRegistered_ = ::RegisterClassW(&windowClass) != 0;
    }
    const HWND window = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, frame.left, frame.top,
                                          frame.Width(), frame.Height(), nullptr, nullptr, Module(), this);
    if (!window) {
        const DWORD error = ::GetLastError();
        platform::ConsoleLine("[boot]", "cannot create the main window: " + platform::SystemMessage(error));
        return false;
    }
    ApplySystemTheme(registry_, window);
    return OnWindowCreated();
}

void Win32Window::TearDown() {
    OnWindowDestroyed();
    if (window_) {
        // The member is cleared before DestroyWindow, which sends WM_DESTROY synchronously: the
        // handler's SavePlacement then gets null and writes nothing. That handler runs
        // OnWindowDestroyed a second time, so overrides must tolerate repeated calls.
        const HWND window = window_;
        window_ = nullptr;
        content_ = nullptr;
        ::DestroyWindow(window);
    }
    UnregisterClassIfUnused();
}

void Win32Window::UnregisterClassIfUnused() {
    if (liveWindows_ == 0 && classRegistered_) {
        ::UnregisterClassW(kClassName, Module());
        classRegistered_ = false;
    }
}

void Win32Window::AttachContent(HWND content) {
    content_ = content;
    ::SetWindowLongPtrW(content, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    ::SetParent(content, window_);
    FitContent();
    ::SetFocus(content);
}

void Win32Window::FitContent() {
    RECT client{};
    // WM_SIZE can arrive before any content is attached.
    if (!content_ || !::GetClientRect(window_, &client)) return;
    ::MoveWindow(content_, client.left, client.top, client.right - client.left, client.bottom - client.top, TRUE);
}

void Win32Window::RevealWindow() { ::ShowWindow(window_, SW_SHOWNORMAL); }

LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM word, LPARAM data) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(data)->lpCreateParams);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientDpiScalingFor(window);
        // Set before CreateWindowExW returns, so handlers that run during creation already have
        // the handle.
        self->window_ = window;
        return ::DefWindowProcW(window, message, word, data);
    }
    // Messages sent before WM_NCCREATE, such as the first WM_GETMINMAXINFO, find no object and get
    // the default handling.
    if (auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
        return self->HandleMessage(window, message, word, data);
    }
    return ::DefWindowProcW(window, message, word, data);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM word, LPARAM data) {
    switch (message) {
        case WM_DESTROY:
            // Saved while window_ is still set; after the reset below there would be no frame to
            // read.
            SavePlacement(registry_, window_);
            OnWindowDestroyed();
            // Already on its way out: not destroyed again, and no message reaches this object after it.
            ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window_ = nullptr;
            content_ = nullptr;
            UnregisterClassIfUnused();
            if (postQuitOnDestroy_) ::PostQuitMessage(0);
            return 0;
        case WM_SIZE:
            FitContent();
            return 0;
        case WM_ACTIVATE:
            if (content_) ::SetFocus(content_);
            return 0;
        case WM_SETTINGCHANGE:
            if (word == SPI_SETWORKAREA) ClampToWorkArea(window_);
            break;
        case WM_DISPLAYCHANGE:
            ClampToWorkArea(window_);
            break;
        case WM_GETMINMAXINFO: {
            const Frame minimum = MinimumSize(NearestMonitorOf(window));
            auto* info = reinterpret_cast<MINMAXINFO*>(data);
            info->ptMinTrackSize = {minimum.Width(), minimum.Height()};
            return 0;
        }
        // Comes once, when a drag or resize ends, so the registry is not written at every step.
        case WM_EXITSIZEMOVE:
            SavePlacement(registry_, window_);
            break;
        case WM_DPICHANGED: {
            // The system's rectangle is already scaled for the new DPI; the WM_SIZE that follows a
            // changed size refits the content.
            const auto* suggested = reinterpret_cast<const RECT*>(data);
            ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_DWMCOLORIZATIONCOLORCHANGED:
            ApplySystemTheme(registry_, window);
            return 0;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, word, data);
}

Frame ComputeInitialFrame(platform::Registry& registry) { return ComputeInitialFrame(registry, CurrentMonitors()); }

void SavePlacement(platform::Registry& registry, HWND window) {
    Frame frame;
    if (!NormalFrame(window, frame)) return;
    // The DPI turns physical pixels into the stored units: a width of 720 pixels at 144 dpi is
    // saved as 480.
    SavePlacement(registry, frame, NearestMonitorOf(window).dpi);
}

void ClampToWorkArea(HWND window) {
    Frame frame;
    if (!NormalFrame(window, frame)) return;
    const Frame clamped = ClampToWorkArea(frame, NearestMonitorOf(window).work);
    // A window that already fits is not moved.
    if (clamped == frame) return;
    ::SetWindowPos(window, nullptr, clamped.left, clamped.top, clamped.Width(), clamped.Height(),
                   SWP_NOACTIVATE | SWP_NOZORDER);
}

void ApplySystemTheme(platform::Registry& registry, HWND window) {
    const auto value = registry.GetValue(platform::RegistryRoot::CurrentUser, kThemeKey, "AppsUseLightTheme");
    // The size check keeps the copy below within the data; a missing or differently typed value
    // leaves the title bar as it is.
    if (!value || value->type != platform::RegistryValueType::Dword || value->data.size() != 4) return;
    std::uint32_t light = 0;
    std::memcpy(&light, value->data.data(), 4);
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof dark);
}

}  // namespace vx::runner
