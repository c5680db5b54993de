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
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

bool QtUiTaskRunner::runsTasksOnCurrentThread() const {
    return QThread::currentThread() == context_->thread();
}

} // namespace vx::engine
