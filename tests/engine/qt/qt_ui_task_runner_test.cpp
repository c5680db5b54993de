#include "engine/qt/qt_ui_task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace vx::engine {
namespace {

// Counts where the data captured by a task dies.
class Capture {
public:
    Capture(std::atomic<int>& onRunnerThread, std::atomic<int>& elsewhere)
        : onRunnerThread_(onRunnerThread), elsewhere_(elsewhere) {}
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() { (QThread::currentThread() == runnerThread_ ? onRunnerThread_ : elsewhere_)++; }

private:
    std::atomic<int>& onRunnerThread_;
    std::atomic<int>& elsewhere_;
    QThread* runnerThread_ = QCoreApplication::instance()->thread();
};

// A capture may own something bound to the runner's thread (a timer, say): it must die there, also
// when the posting thread is still inside post() when the task has run.
TEST(QtUiTaskRunner, WhatATaskCapturedDiesOnTheRunnersThread) {
    constexpr int kTasks = 20000;
    QtUiTaskRunner runner;
    std::atomic<int> ran{0};
    std::atomic<int> onRunnerThread{0};
    std::atomic<int> elsewhere{0};
    std::thread poster([&] {
        for (int i = 0; i < kTasks; ++i) {
            auto capture = std::make_shared<Capture>(onRunnerThread, elsewhere);
            runner.post([capture = std::move(capture), &ran] { ran++; });
        }
    });
    QElapsedTimer waited;
    waited.start();
    // The window in which the poster still holds a task that already ran is short: many tasks,
    // and a runner thread that takes each as soon as it is there.
    while ((ran.load() < kTasks || onRunnerThread.load() + elsewhere.load() < kTasks) &&
           waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    poster.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(ran.load(), kTasks);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(onRunnerThread.load(), kTasks);
}

} // namespace
} // namespace vx::engine
