/*
 * Runs posted tasks one after another, in posting order, on a thread of its own. post() appends to
 * a queue under its mutex and wakes the thread, which takes one task at a time. stop() refuses new
 * tasks but lets those already queued run before the thread ends.
 */
#include "engine/thread_task_runner.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>

namespace vx::engine {

// Shared with the thread, so that a runner destroyed by one of its own tasks leaves the thread
// something valid to finish with.
struct ThreadTaskRunner::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;

    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !tasks.empty(); });
                // The wait ended with no task, so the runner is stopping; while tasks remain they
                // still run.
                if (tasks.empty())
                    return;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            // Runs without the lock, so a task may itself call post() or stop().
            task();
        }
    }
};

ThreadTaskRunner::ThreadTaskRunner(const std::string& name) : queue_(std::make_shared<Queue>()) {
    // Linux limits thread names to 15 characters and a terminator; a longer name would be refused,
    // not shortened.
    thread_ = std::thread([queue = queue_, name = name.substr(0, 15)] {
        if (!name.empty())
            ::pthread_setname_np(::pthread_self(), name.c_str());
        queue->run();
    });
    // Set before the constructor returns, so before anyone can post a task that asks for it.
    threadId_.store(thread_.get_id());
}

ThreadTaskRunner::~ThreadTaskRunner() { stop(); }

void ThreadTaskRunner::post(std::function<void()> task) {
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->stopping) {
            queue_->tasks.push_back(std::move(task));
            queue_->wake.notify_one();
            return;
        }
    }
    // Refused: `task` is destroyed here, outside the lock, since its captures may post again.
}

bool ThreadTaskRunner::runsTasksOnCurrentThread() const { return std::this_thread::get_id() == threadId_.load(); }

void ThreadTaskRunner::stop() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
    }
    queue_->wake.notify_all();
    std::thread thread;
    {
        std::lock_guard lock(stopMutex_);
        // Only one caller gets the joinable thread. Another finds it empty and returns at once,
        // even if the thread is still finishing its tasks.
        thread = std::move(thread_);
    }
    if (!thread.joinable())
        return;
    // Called from one of its own tasks: a thread cannot join itself, so it is left to drain the
    // queue it shares.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
        // The system may give a finished thread's id to a new one, which must not pass for this
        // runner's.
        threadId_.store(std::thread::id());
    }
}

} // namespace vx::engine
