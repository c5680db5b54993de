#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/task_runner.h"

namespace vx::engine {

// For tests: tasks wait until the test runs them. It counts as running tasks on the current thread
// only while one of its tasks runs there.
class ManualTaskRunner final : public TaskRunner {
public:
    ManualTaskRunner() = default;
    ~ManualTaskRunner() override;

    ManualTaskRunner(const ManualTaskRunner&) = delete;
    ManualTaskRunner& operator=(const ManualTaskRunner&) = delete;

    void post(std::function<void()> task) override;
    bool runsTasksOnCurrentThread() const override;

    // Runs the tasks queued now; tasks they post wait for the next call. Returns how many ran.
    std::size_t runPending();
    // Runs tasks until none is queued, including those posted meanwhile. Returns how many ran.
    std::size_t runUntilIdle();
    // Runs tasks as they arrive (from any thread) until `done` holds or the time-out passes.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    std::size_t pendingCount() const;

private:
    bool runOne();

    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
    bool closed_ = false;
    std::atomic<std::thread::id> runningOn_{};
};

} // namespace vx::engine
