#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/manual_task_runner.h"
#include "engine/thread_task_runner.h"

namespace vx::engine {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTaskRunnerTest, RunsTasksFromManyThreadsInPostingOrder) {
    constexpr int kThreads = 4;
    constexpr int kTasksEach = 500;
    ThreadTaskRunner runner;
    std::vector<std::vector<int>> seen(kThreads);  // touched only on the runner's thread
    std::atomic<int> offRunner{0};
    {
        std::vector<std::jthread> posters;
        for (int t = 0; t < kThreads; ++t)
            posters.emplace_back([&, t] {
                for (int i = 0; i < kTasksEach; ++i)
                    runner.post([&, t, i] {
                        if (!runner.runsTasksOnCurrentThread())
                            ++offRunner;
                        seen[t].push_back(i);
                    });
            });
    }
    runner.stop();  // runs everything already queued before returning
    EXPECT_FALSE(runner.runsTasksOnCurrentThread());
    EXPECT_EQ(offRunner.load(), 0);
    for (const std::vector<int>& perThread : seen) {
        ASSERT_EQ(perThread.size(), std::size_t{kTasksEach});
        for (int i = 0; i < kTasksEach; ++i)
            ASSERT_EQ(perThread[i], i);
    }
}

TEST(ThreadTaskRunnerTest, RefusesTasksAfterStop) {
    ThreadTaskRunner runner;
    runner.stop();
    auto capture = std::make_shared<int>(0);
    bool ran = false;
    runner.post([capture, &ran] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(capture.use_count(), 1);  // the refused task was destroyed, not kept
    runner.stop();                      // a second stop is harmless
}

TEST(ThreadTaskRunnerTest, AStoppedRunnerRunsTasksOnNoThread) {
    ThreadTaskRunner runner;
    runner.stop();
    // A thread started now may be given the id of the runner's ended thread.
    bool onRunner = true;
    std::thread([&] { onRunner = runner.runsTasksOnCurrentThread(); }).join();
    EXPECT_FALSE(onRunner);
    EXPECT_FALSE(runner.runsTasksOnCurrentThread());
}

TEST(ThreadTaskRunnerTest, CanBeDestroyedByItsOwnTask) {
    auto* runner = new ThreadTaskRunner;
    std::promise<void> gate;
    auto drained = std::make_shared<std::promise<void>>();
    runner->post([runner, opened = gate.get_future().share()] {
        opened.wait();
        delete runner;
    });
    runner->post([drained] { drained->set_value(); });
    const std::future<void> ran = drained->get_future();
    gate.set_value();
    // The queued task still runs after the runner is gone; nothing hangs or touches freed memory.
    EXPECT_EQ(ran.wait_for(5s), std::future_status::ready);
}

TEST(ManualTaskRunnerTest, RunsOnlyWhatTheTestAsksFor) {
    ManualTaskRunner runner;
    std::vector<int> order;
    bool onRunnerInside = false;
    runner.post([&] {
        order.push_back(1);
        onRunnerInside = runner.runsTasksOnCurrentThread();
        runner.post([&] { order.push_back(3); });
    });
    runner.post([&] { order.push_back(2); });
    EXPECT_FALSE(runner.runsTasksOnCurrentThread());
    EXPECT_EQ(runner.runPending(), 2u);  // the task posted meanwhile waits for the next round
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(onRunnerInside);
    EXPECT_EQ(runner.runUntilIdle(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

    std::jthread poster([&] { runner.post([&] { order.push_back(4); }); });
    EXPECT_TRUE(runner.runUntil([&] { return order.size() == 4; }, 5s));
}

} // namespace
} // namespace vx::engine
