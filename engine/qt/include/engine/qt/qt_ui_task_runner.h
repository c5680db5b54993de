#pragma once

#include <QPointer>
#include <QObject>

#include "engine/task_runner.h"

namespace vx::engine {

// Runs tasks on the thread of the Qt event loop that owns `context` (the main thread by default),
// in the order they were posted.
class QtUiTaskRunner final : public TaskRunner {
public:
    explicit QtUiTaskRunner(QObject* context = nullptr);
    ~QtUiTaskRunner() override;

    void post(std::function<void()> task) override;
    bool runsTasksOnCurrentThread() const override;

private:
    QObject* context_;
};

} // namespace vx::engine
