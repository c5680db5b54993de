#pragma once

#include <functional>

namespace vx::engine {

// A queue of tasks run one at a time, in the order posted, on one thread.
class TaskRunner {
public:
    virtual ~TaskRunner() = default;

    // Thread-safe. A runner that has stopped destroys the task unrun, on the caller's thread.
    virtual void post(std::function<void()> task) = 0;
    virtual bool runsTasksOnCurrentThread() const = 0;
};

} // namespace vx::engine
