/*
 * Runs posted closures on the thread that built the runner, by way of a message-only window and
 * that thread's message loop. post() queues a task under the mutex and sends a wake message only
 * if none is pending; WindowProc then drains the queue in the order of posting. Once stop() has
 * run, waiting tasks are dropped and later ones are refused. Build and destroy the runner on the
 * same thread, since only the creating thread can destroy a window, and that thread must dispatch
 * messages or nothing runs.
 */
#include "engine/win32/window_thread_task_runner.h"

#include <deque>
#include <mutex>
#include <stdexcept>

namespace vx::engine {
namespace {

constexpr wchar_t kClassName[] = L"Veltrix.EngineTasks.v1";
constexpr UINT kRunTasksMessage = WM_APP + 1;

}  // namespace

struct WindowThreadTaskRunner::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;  // guarded by mutex
    bool stopped = false;                     // guarded by mutex
    bool woken = false;                       // guarded by mutex: a wake message is on its way
    HWND window = nullptr;

    void runAll() {
        while (true) {
            std::function<void()> task;
            {
                // The lock covers taking a task but not running it, so a task may itself call
                // post() or stop() without deadlock. woken is cleared in the same locked step that
                // finds the queue empty: a task posted before that step is picked up by this loop,
                // one posted after it sends a new message.
                std::lock_guard lock(mutex);
                if (stopped || tasks.empty()) {
                    woken = false;
                    return;
                }
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
        }
    }
};

WindowThreadTaskRunner::WindowThreadTaskRunner()
    : queue_(std::make_shared<Queue>()), threadId_(::GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &WindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    // A second runner of the process finds the class registered already.
    ::RegisterClassExW(&windowClass);
    window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleW(nullptr),
                                nullptr);
    if (!window_) throw std::runtime_error("the engine's task window cannot be made");
    queue_->window = window_;
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue_.get()));
}

WindowThreadTaskRunner::~WindowThreadTaskRunner() {
    stop();
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

void WindowThreadTaskRunner::post(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard lock(queue_->mutex);
        if (queue_->stopped) {
            // Destroyed here, on the caller's thread, after the lock is let go.
            std::function<void()> dropped = std::move(task);
            (void)dropped;
        } else {
            queue_->tasks.push_back(std::move(task));
            // Three posts before the thread gets to them send one message: the first finds woken
            // false, the other two find it true.
            wake = !queue_->woken;
            queue_->woken = queue_->woken || wake;
        }
    }
    if (wake) ::PostMessageW(window_, kRunTasksMessage, 0, 0);
}

bool WindowThreadTaskRunner::runsTasksOnCurrentThread() const { return ::GetCurrentThreadId() == threadId_; }

void WindowThreadTaskRunner::stop() {
    // Declared before the lock and so destroyed after it is released: destructors of the dropped
    // closures may run code that calls back into the runner.
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->stopped = true;
    dropped.swap(queue_->tasks);
}

LRESULT CALLBACK WindowThreadTaskRunner::WindowProc(HWND window, UINT message, WPARAM word, LPARAM data) {
    if (message == kRunTasksMessage) {
        if (auto* queue = reinterpret_cast<Queue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) queue->runAll();
        return 0;
    }
    return ::DefWindowProcW(window, message, word, data);
}

}  // namespace vx::engine
