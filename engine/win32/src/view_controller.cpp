/*
 * Creates the engine's view window, starts the engine on it and tears both down in the reverse
 * order. The window's user data points back to the controller, which is how the static ViewProc
 * finds it. A redraw request is posted to the view; when the application later posts that its
 * frame is shown, ViewProc runs the pending callback.
 */
#include "engine/win32/view_controller.h"

#include "engine/win32/view_frame.h"

namespace vx::engine {
namespace {

constexpr wchar_t kViewClass[] = L"Veltrix.EngineView.v1";

bool RegisterViewClass(WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    // A class stays registered for the whole process, so a second controller finds it here and
    // uses it as it is.
    if (::GetClassInfoExW(::GetModuleHandleW(nullptr), kViewClass, &windowClass)) return true;
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kViewClass;
    return ::RegisterClassExW(&windowClass) != 0;
}

}  // namespace

ViewController::ViewController(int width, int height, EngineProject project, std::shared_ptr<TaskRunner> runner)
    : engine_(std::make_unique<AppEngine>(std::move(project), runner, runner)) {
    // A hidden pop-up until the main window takes it as its content.
    if (RegisterViewClass(&ViewProc)) {
        view_ = ::CreateWindowExW(0, kViewClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    }
    // The engine object exists but is not started in this case, and engine() returns null.
    if (!view_) {
        error_ = "the engine's view cannot be made (error " + std::to_string(::GetLastError()) + ")";
        return;
    }
    ::SetWindowLongPtrW(view_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The user data is set by now, so a frame presented as soon as the application starts finds
    // its controller.
    started_ = engine_->start(view_, error_);
}

ViewController::~ViewController() {
    // The application lets go of the view while it still exists.
    engine_->shutdown();
    // The user data is cleared before DestroyWindow, which sends messages to ViewProc while this
    // object is being destroyed.
    if (view_) {
        ::SetWindowLongPtrW(view_, GWLP_USERDATA, 0);
        ::DestroyWindow(view_);
    }
}

std::optional<LRESULT> ViewController::HandleTopLevelWindowProcMessage(HWND, UINT, WPARAM, LPARAM) {
    return std::nullopt;
}

void ViewController::ReloadSystemFonts() {
    // Posted, not sent: this returns before the application has reacted.
    if (view_) ::PostMessageW(view_, WM_FONTCHANGE, 0, 0);
}

// Holds one callback: a new one replaces any still waiting, and an empty one cancels it.
void ViewController::SetNextFrameCallback(std::function<void()> callback) { nextFrame_ = std::move(callback); }

void ViewController::ForceRedraw() {
    if (!view_) return;
    ::InvalidateRect(view_, nullptr, FALSE);
    ::PostMessageW(view_, kDrawFrameMessage, 0, 0);
}

LRESULT CALLBACK ViewController::ViewProc(HWND window, UINT message, WPARAM word, LPARAM data) {
    // Null until the constructor has stored the pointer, so the messages sent during
    // CreateWindowExW must do without it.
    auto* self = reinterpret_cast<ViewController*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kFramePresentedMessage) {
        if (self && self->nextFrame_) {
            // Taken out first: the callback may set the next one.
            std::function<void()> callback = std::move(self->nextFrame_);
            // A moved-from std::function has an unspecified state, so it is emptied explicitly;
            // otherwise the next frame might run it again.
            self->nextFrame_ = nullptr;
            // Nothing of `self` is used after this call.
            callback();
        }
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;  // the application paints every pixel
    return ::DefWindowProcW(window, message, word, data);
}

}  // namespace vx::engine
