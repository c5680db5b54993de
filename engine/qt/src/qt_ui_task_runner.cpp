#include "engine/qt/qt_ui_task_runner.h"

#include <QCoreApplication>
#include <QThread>

namespace vx::engine {

QtUiTaskRunner::QtUiTaskRunner(QObject* context)
    : context_(context ? context : QCoreApplication::instance()) {}

QtUiTaskRunner::~QtUiTaskRunner() = default;

void QtUiTaskRunner::post(std::function<void()> task) {
    // Queued invocations on one receiver are delivered in posting order; once the application
    // object is gone nothing runs, which is what a shut-down engine wants.
    // The task is moved out and ends inside the call, so its captures die on this runner's thread:
    // Qt may release its own copy of the call on the posting thread, after the call has run.
    QMetaObject::invokeMethod(
        context_,
        [task = std::move(task)]() mutable {
            std::function<void()> run = std::move(task);
            task = nullptr;
            run();
        },
        Qt::QueuedConnection);
}

bool QtUiTaskRunner::runsTasksOnCurrentThread() const {
    return QThread::currentThread() == context_->thread();
}

} // namespace vx::engine
