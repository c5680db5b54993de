#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/task_runner.h"

namespace vx::engine {

// Owns one thread that runs the posted tasks.
class ThreadTaskRunner final : public TaskRunner {
public:
    // The name labels the thread in debuggers and crash reports (at most 15 bytes are kept).
    explicit ThreadTaskRunner(const std::string& name = {});
    ~ThreadTaskRunner() override;

    ThreadTaskRunner(const ThreadTaskRunner&) = delete;
    ThreadTaskRunner& operator=(const ThreadTaskRunner&) = delete;

    void post(std::function<void()> task) override;
    // False on every thread once stop() has joined the runner's thread (whose id the system may
    // give to a later thread).
    bool runsTasksOnCurrentThread() const override;

    // Refuses new tasks, runs the ones already queued, then joins. Called from one of its own tasks
    // it cannot join, so the thread finishes the queue on its own.
    void stop();

private:
    struct Queue;

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
    std::atomic<std::thread::id> threadId_;
    std::mutex stopMutex_;
};

} // namespace vx::engine
