/*
 * Checks how RunOnWindowThread ends for its caller: after the work has run on the runner's thread,
 * with WindowTaskRefused when the runner will not run it, or with whatever the work threw. Except
 * for one direct call, a helper thread makes the blocking call and passes the ending back as a
 * string through a promise, so the test thread can wait with a time limit. A ManualTaskRunner
 * stands in where a task must stay queued; the other tests use a real thread.
 */
#include "core_host/channels/window_thread_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/manual_task_runner.h"
#include "engine/thread_task_runner.h"

namespace vx::host {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 10s;

// How a call of RunOnWindowThread ended, from another thread, so that a wait that hangs fails the
// test instead of hanging it: "ran", "refused", or "threw: <what>".
std::string Outcome(engine::TaskRunner& windowThread, std::function<void()> work) {
  // Shared with the detached thread, which may still set the value after this function has given
  // up and returned.
  auto result = std::make_shared<std::promise<std::string>>();
  std::future<std::string> outcome = result->get_future();
  std::thread([&windowThread, work = std::move(work), result]() mutable {
    try {
      RunOnWindowThread(windowThread, std::move(work));
      result->set_value("ran");
    } catch (const WindowTaskRefused&) {
      result->set_value("refused");
    } catch (const std::exception& e) {
      result->set_value(std::string("threw: ") + e.what());
    } catch (...) {
      result->set_value("threw: no std::exception");
    }
  }).detach();
  // A future taken from a promise does not block when destroyed, unlike one from std::async, so
  // this return really leaves the hung call behind.
  if (outcome.wait_for(kBound) != std::future_status::ready) return "still waiting";
  return outcome.get();
}

TEST(WindowThreadTask, RunsTheWorkOnTheWindowThreadAndWaitsForIt) {
  engine::ThreadTaskRunner windowThread("vx-window");
  bool onWindowThread = false;
  EXPECT_EQ(
      Outcome(windowThread, [&] { onWindowThread = windowThread.runsTasksOnCurrentThread(); }),
      "ran");
  EXPECT_TRUE(onWindowThread);
}

TEST(WindowThreadTask, AStoppedWindowThreadEndsTheWaitWithARefusal) {
  engine::ThreadTaskRunner windowThread("vx-window");
  windowThread.stop();
  bool ran = false;
  EXPECT_EQ(Outcome(windowThread, [&] { ran = true; }), "refused");
  EXPECT_FALSE(ran);
  EXPECT_THROW(RunOnWindowThread(windowThread, [] {}), WindowTaskRefused)
      << "also when the caller waits itself";
}

TEST(WindowThreadTask, ATaskDroppedUnrunEndsTheWaitWithARefusal) {
  // Held by pointer so that the test can destroy the runner while the caller is still waiting on
  // it.
  auto windowThread = std::make_unique<engine::ManualTaskRunner>();
  engine::ManualTaskRunner& runner = *windowThread;
  std::atomic<bool> ran = false;
  auto result = std::make_shared<std::promise<std::string>>();
  std::future<std::string> outcome = result->get_future();
  std::thread caller([&runner, &ran, result] {
    try {
      RunOnWindowThread(runner, [&ran] { ran = true; });
      result->set_value("ran");
    } catch (const WindowTaskRefused&) {
      result->set_value("refused");
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  // The caller thread queues its task in its own time; destroying the runner before that would
  // leave it calling into a dead object.
  while (runner.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(runner.pendingCount(), 1u);
  windowThread.reset();  // a runner that goes drops what is queued, unrun
  ASSERT_EQ(outcome.wait_for(kBound), std::future_status::ready);
  caller.join();
  EXPECT_EQ(outcome.get(), "refused");
  EXPECT_FALSE(ran);
}

TEST(WindowThreadTask, WhatTheWorkThrowsReachesTheWaiterAndTheWindowThreadGoesOn) {
  engine::ThreadTaskRunner windowThread("vx-window");
  EXPECT_EQ(Outcome(windowThread, [] { throw std::runtime_error("registration failed"); }),
            "threw: registration failed");
  // An int is no std::exception, so it reaches the catch-all handler.
  EXPECT_EQ(Outcome(windowThread, [] { throw 42; }), "threw: no std::exception")
      << "whatever it throws";
  bool ran = false;
  EXPECT_EQ(Outcome(windowThread, [&] { ran = true; }), "ran");
  EXPECT_TRUE(ran) << "the window thread still runs tasks";
}

TEST(WindowThreadTask, OnTheWindowThreadItselfTheWorkRunsAtOnce) {
  engine::ThreadTaskRunner windowThread("vx-window");
  std::string nested;
  // The outer work occupies the window thread. If the inner call queued its work and waited, that
  // thread would wait for itself and the outcome would be "still waiting" after 10 s.
  EXPECT_EQ(Outcome(windowThread,
                    [&] { RunOnWindowThread(windowThread, [&] { nested = "ran inline"; }); }),
            "ran");
  EXPECT_EQ(nested, "ran inline");
}

}  // namespace
}  // namespace vx::host
