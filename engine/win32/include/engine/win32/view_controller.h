#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/app_engine.h"

namespace vx::engine {

class TaskRunner;

// The engine hosted by a Win32 window: a view (a child window the application draws into) and
// the engine running the application from the project. Window thread only; `runner` runs the
// tasks of both ends of the messenger there.
class ViewController {
public:
    ViewController(int width, int height, EngineProject project, std::shared_ptr<TaskRunner> runner);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Null when the application could not be loaded or its entry failed (error() says why).
    AppEngine* engine() { return started_ ? engine_.get() : nullptr; }
    // Null when the view window could not be made.
    HWND view() const { return view_; }
    const std::string& error() const { return error_; }

    // The top-level window's messages, offered first to the engine; nothing here takes one yet, the
    // plug-ins that need the window's messages chain its procedure themselves.
    std::optional<LRESULT> HandleTopLevelWindowProcMessage(HWND window, UINT message, WPARAM word, LPARAM data);
    // The system's fonts changed: the application hears it through its view.
    void ReloadSystemFonts();
    // Runs `callback` once, after the next frame the application presents.
    void SetNextFrameCallback(std::function<void()> callback);
    // Asks the application for a frame now.
    void ForceRedraw();

private:
    static LRESULT CALLBACK ViewProc(HWND window, UINT message, WPARAM word, LPARAM data);

    HWND view_ = nullptr;
    std::unique_ptr<AppEngine> engine_;
    bool started_ = false;
    std::string error_;
    std::function<void()> nextFrame_;
};

}  // namespace vx::engine
