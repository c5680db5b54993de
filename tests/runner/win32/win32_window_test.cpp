// The main window class in this process: a window the system does not make says why.

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/console/console_log.h"
#include "platform/registry/fake_registry.h"
#include "runner/win32/win32_window.h"

namespace vx::runner {
namespace {

// Refuses its own creation, as a window procedure may, leaving the given code behind.
class RefusedWindow final : public Win32Window {
public:
    RefusedWindow(platform::Registry& registry, DWORD code) : Win32Window(registry), code_(code) {}

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM word, LPARAM data) override {
        if (message != WM_CREATE) return Win32Window::HandleMessage(window, message, word, data);
        ::SetLastError(code_);
        return -1;
    }

private:
    DWORD code_;
};

TEST(Win32Window, AWindowThatCannotBeCreatedSaysWhyInOneLine) {
    platform::FakeRegistry registry;
    RefusedWindow window(registry, ERROR_NOT_ENOUGH_MEMORY);
    platform::ConsoleCapture console;
    EXPECT_FALSE(window.OpenWindow(L"VXVPN refused", Frame{0, 0, 400, 600}));
    const auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string head = "[boot] cannot create the main window: ";
    const std::string tail = " (error 8)";
    EXPECT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), head.size() + tail.size()) << "no system text: " << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), tail.size())), tail) << lines[0];
}

}  // namespace
}  // namespace vx::runner
