#pragma once

#include <windows.h>

#include <memory>

#include "engine/task_runner.h"

namespace vx::engine {

// Runs tasks on the thread that made it, from that thread's message loop: one posted message to a
// message-only window wakes it, and it runs the queue in posting order.
class WindowThreadTaskRunner final : public TaskRunner {
public:
    // On the window thread. Throws std::runtime_error when the message window cannot be made.
    WindowThreadTaskRunner();
    ~WindowThreadTaskRunner() override;
    WindowThreadTaskRunner(const WindowThreadTaskRunner&) = delete;
    WindowThreadTaskRunner& operator=(const WindowThreadTaskRunner&) = delete;

    void post(std::function<void()> task) override;
    bool runsTasksOnCurrentThread() const override;

    // On the window thread: refuses new tasks and destroys the queued ones unrun. Idempotent.
    void stop();

private:
    struct Queue;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM word, LPARAM data);

    std::shared_ptr<Queue> queue_;
    HWND window_ = nullptr;
    DWORD threadId_;
};

}  // namespace vx::engine
