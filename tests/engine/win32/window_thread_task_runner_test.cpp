#include "engine/win32/window_thread_task_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace vx::engine {
namespace {

// Runs this thread's message loop until `done` holds or the limit passes.
bool PumpUntil(const std::function<bool()>& done, DWORD limitMs = 30000) {
    const ULONGLONG start = ::GetTickCount64();
    while (!done()) {
        if (::GetTickCount64() - start > limitMs) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    }
    return true;
}

TEST(WindowThreadTaskRunner, RunsTasksFromEveryThreadInPostingOrderOnItsOwnThread) {
    WindowThreadTaskRunner runner;
    std::vector<int> ran;
    bool everyOnItsThread = true;
    constexpr int kEach = 200;
    // Posted from another thread, while a task posted meanwhile from this one follows them.
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i) {
            runner.post([&, i] {
                everyOnItsThread = everyOnItsThread && runner.runsTasksOnCurrentThread();
                ran.push_back(i);
            });
        }
    });
    other.join();
    bool elsewhere = true;
    std::thread([&] { elsewhere = runner.runsTasksOnCurrentThread(); }).join();
    EXPECT_FALSE(elsewhere);
    // A task that posts another: the new one runs after everything already queued.
    runner.post([&] { runner.post([&] { ran.push_back(-1); }); });
    runner.post([&] { ran.push_back(kEach); });
    ASSERT_TRUE(PumpUntil([&] { return ran.size() == kEach + 2; }));
    std::vector<int> expected;
    for (int i = 0; i <= kEach; ++i) expected.push_back(i);
    expected.push_back(-1);
    EXPECT_EQ(ran, expected);
    EXPECT_TRUE(everyOnItsThread);
}

TEST(WindowThreadTaskRunner, AStoppedRunnerDestroysItsTasksUnrun) {
    WindowThreadTaskRunner runner;
    auto queued = std::make_shared<int>(0);
    auto late = std::make_shared<int>(0);
    bool ran = false;
    runner.post([queued, &ran] { ran = true; });
    runner.stop();
    runner.post([late, &ran] { ran = true; });
    EXPECT_EQ(queued.use_count(), 1) << "the queued task is destroyed at the stop";
    EXPECT_EQ(late.use_count(), 1) << "a task posted after the stop is destroyed at once";
    // The wake-up message of the first post is already queued: handling it runs nothing.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vx::engine
