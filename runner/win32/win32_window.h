#pragma once
// The plain top-level window of the program: its class, its placement remembered under
// "Software\Veltrix\Window", kept inside its monitor's work area, the title bar following the
// user's dark or light setting, and DPI changes. Window thread only.

#include <windows.h>

#include <string>

#include "platform/registry/registry.h"
#include "runner/shell/window_frame.h"

namespace vx::runner {

class Win32Window {
public:
    explicit Win32Window(platform::Registry& registry);
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden at `frame` (physical pixels) and runs OnWindowCreated; false when
    // either fails, a window not created with a "[boot]" console line saying why. A window made
    // before the failure stays hidden until TearDown.
    bool OpenWindow(const std::wstring& title, const Frame& frame);
    // Runs OnWindowDestroyed, destroys the window and, once no window object is left, unregisters
    // the class.
    void TearDown();
    // When set, the window's destruction ends the message loop.
    void SetPostQuitOnDestroy(bool quit) { postQuitOnDestroy_ = quit; }
    // Takes `content` as the child filling the client area, with the keyboard focus.
    void AttachContent(HWND content);
    void RevealWindow();

    HWND Handle() const { return window_; }

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM word, LPARAM data);
    virtual bool OnWindowCreated() { return true; }
    // The window still exists when this runs.
    virtual void OnWindowDestroyed() {}

    platform::Registry& registry_;

private:
    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM word, LPARAM data);
    void FitContent();
    void UnregisterClassIfUnused();

    HWND window_ = nullptr;
    HWND content_ = nullptr;
    bool postQuitOnDestroy_ = false;

    static int liveWindows_;
    static bool classRegistered_;
};

// Where the entry creates the window: the saved placement on the monitor nearest to it, else the
// default size centred on the primary monitor (physical pixels).
Frame ComputeInitialFrame(platform::Registry& registry);
// Saves the frame of a normal (neither minimized nor maximized) window; errors are ignored.
void SavePlacement(platform::Registry& registry, HWND window);
// Moves or shrinks a normal window into the work area of its nearest monitor.
void ClampToWorkArea(HWND window);
// The dark title bar when the user's "AppsUseLightTheme" is 0, the light one otherwise; nothing
// when the setting cannot be read. Errors are ignored.
void ApplySystemTheme(platform::Registry& registry, HWND window);

}  // namespace vx::runner
