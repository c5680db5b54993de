// The view hosting an application: the test application of the executable's tests, which draws
// when the view asks for a frame and says when it is presented.

#include "engine/win32/view_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/win32/view_frame.h"
#include "engine/win32/window_thread_task_runner.h"
#include "tests/support/temp_folder.h"

namespace vx::engine {
namespace {

const std::filesystem::path kTestAppData = VX_TEST_APP_DATA_DIR;

// Empties this thread's queue without waiting. The null window takes in messages for every window
// of the thread as well as those posted to the thread itself.
void DrainMessages() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

// Returns false after about 30 seconds, so a frame that never comes fails the test instead of
// hanging it. The 50 ms wait also lets `done` be asked again when no message arrives.
bool PumpUntil(const std::function<bool()>& done) {
    const ULONGLONG start = ::GetTickCount64();
    while (!done()) {
        if (::GetTickCount64() - start > 30000) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        // The queue has to be emptied before the next wait, which wakes only for new input and not
        // for messages it has already reported.
        DrainMessages();
    }
    return true;
}

EngineProject ProjectIn(const std::filesystem::path& data) {
    EngineProject project;
    project.dataDir = data;
    return project;
}

TEST(ViewController, TheNextFrameCallbackRunsOnceAfterTheApplicationPresentsAFrame) {
    auto runner = std::make_shared<WindowThreadTaskRunner>();
    ViewController controller(480, 720, ProjectIn(kTestAppData), runner);
    ASSERT_TRUE(controller.view());
    ASSERT_TRUE(controller.engine()) << controller.error();
    RECT client{};
    ::GetClientRect(controller.view(), &client);
    // The requested size is that of the client area, whose left and top are 0.
    EXPECT_EQ(client.right - client.left, 480);
    EXPECT_EQ(client.bottom - client.top, 720);

    int frames = 0;
    controller.SetNextFrameCallback([&] { ++frames; });
    // Handling what creation left in the queue must not count as a frame.
    DrainMessages();
    EXPECT_EQ(frames, 0) << "no frame without a request";
    controller.ForceRedraw();
    ASSERT_TRUE(PumpUntil([&] { return frames == 1; }));
    // The callback was used up by the first frame and is not set again, so the count stays at 1
    // after another request.
    controller.ForceRedraw();
    DrainMessages();
    EXPECT_EQ(frames, 1) << "the callback is for the next frame only";
    // Stopping destroys the tasks still queued without running them, while the controller and
    // `frames` still exist.
    runner->stop();
}

TEST(ViewController, AnApplicationThatCannotStartLeavesNoEngine) {
    test::TempFolder empty;
    struct Case {
        const char* name;
        std::filesystem::path data;
        // A null here removes the environment variable instead of setting it, so the first case
        // runs with no forced failure.
        const char* failEntry;
        const char* error;
    };
    for (const Case& c : {Case{"no application", empty.path(), nullptr, "cannot load"},
                          Case{"its entry fails", kTestAppData, "1", "application entry failed with 1"}}) {
        SCOPED_TRACE(c.name);
        ::SetEnvironmentVariableA("VX_TEST_APP_FAIL", c.failEntry);
        auto runner = std::make_shared<WindowThreadTaskRunner>();
        // The start is attempted inside the constructor, so the variable is needed only around
        // this line. It is removed right after, or later tests in this process would fail to start
        // their application too.
        ViewController controller(100, 100, ProjectIn(c.data), runner);
        ::SetEnvironmentVariableA("VX_TEST_APP_FAIL", nullptr);
        EXPECT_TRUE(controller.view()) << "the view exists; the engine does not";
        EXPECT_FALSE(controller.engine());
        EXPECT_NE(controller.error().find(c.error), std::string::npos) << controller.error();
        // Only the failed load has a reason from the system; the failing entry reports its own
        // result, 1.
        if (!c.failEntry) {
            // The system's reason in words, then its code.
            const std::string& error = controller.error();
            const std::size_t reason = error.find(": ");
            ASSERT_NE(reason, std::string::npos) << error;
            EXPECT_TRUE(error.ends_with(" (error 126)")) << error;
            // Some text must stand between the ": " (2 characters) and the closing " (error 126)"
            // (12 characters), so the size has to exceed reason + 14. An empty reason would give
            // exactly that size and fail.
            EXPECT_GT(error.size(), reason + 2 + std::string(" (error 126)").size()) << error;
        }
        runner->stop();
    }
}

}  // namespace
}  // namespace vx::engine
