/*
 * Runs posted tasks on whichever thread calls runOne() or one of the loops built on it. mutex_
 * guards the queue and closed_, but a task is taken out under the lock and run without it, so it
 * may post more. The destructor closes the queue and drops what is left unrun.
 */
#include "engine/manual_task_runner.h"

namespace vx::engine {

ManualTaskRunner::~ManualTaskRunner() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(tasks_);
    }
    // Destroyed outside the lock: their captures may post to this runner, which now refuses.
}

void ManualTaskRunner::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            tasks_.push_back(std::move(task));
            posted_.notify_all();
            return;
        }
    }
}

bool ManualTaskRunner::runsTasksOnCurrentThread() const { return runningOn_.load() == std::this_thread::get_id(); }

bool ManualTaskRunner::runOne() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty())
            return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    struct RunningHere {
        std::atomic<std::thread::id>& runningOn;
        // Keeps the previous thread id, so that when a task itself calls runOne() the outer run is
        // recorded again once the inner one ends, even by an exception.
        std::thread::id outer = runningOn.exchange(std::this_thread::get_id());
        ~RunningHere() { runningOn.store(outer); }
    } runningHere{runningOn_};
    task();
    // The captures die here, while the runner still counts as running on this thread.
    task = nullptr;
    return true;
}

std::size_t ManualTaskRunner::runPending() {
    // The count is fixed first: with 3 tasks queued, one that posts a fourth leaves it for a later
    // call, and the result is 3.
    std::size_t queued = pendingCount();
    std::size_t ran = 0;
    while (ran < queued && runOne())
        ++ran;
    return ran;
}

std::size_t ManualTaskRunner::runUntilIdle() {
    std::size_t ran = 0;
    while (runOne())
        ++ran;
    return ran;
}

bool ManualTaskRunner::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // The queue is tested under the lock before waiting, so a task posted since runUntilIdle()
        // returned is not missed.
        if (!posted_.wait_until(lock, deadline, [this] { return !tasks_.empty(); }))
            return done();
    }
}

std::size_t ManualTaskRunner::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace vx::engine
