#include "runner/main_window.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <iostream>

#include "engine/task_runner.h"
#include "core_host/channels/core_channels.h"
#include "core_host/channels/window_thread_task.h"
#include "platform/console/console_log.h"

namespace vx::runner {
namespace {
constexpr int kDefaultWidth = 480;
constexpr int kDefaultHeight = 720;
} // namespace

MainWindow::MainWindow(vx::engine::EngineProject project, std::shared_ptr<vx::engine::TaskRunner> uiRunner,
                       std::shared_ptr<vx::engine::TaskRunner> platformRunner)
    : platformRunner_(platformRunner),
      engine_(std::make_unique<vx::engine::AppEngine>(std::move(project), std::move(uiRunner),
                                                      std::move(platformRunner))) {}

MainWindow::~MainWindow() { close(); }

bool MainWindow::runOnPlatformThread(std::function<void()> work, std::string& failure) {
    try {
        vx::host::RunOnWindowThread(*platformRunner_, std::move(work));
        return true;
    } catch (...) {
        // Passed on: the caller logs it (open() through main's "[boot]" line, close() itself).
        failure = vx::platform::CurrentExceptionText();
    }
    return false;
}

bool MainWindow::open(const std::string& title, std::string& error) {
    try {
        machine_ = std::make_unique<vx::host::LinuxHostPlatform>();
    } catch (const std::exception& e) {
        // Passed on: main() logs it under "[boot]".
        error = std::string("host platform unavailable: ") + e.what();
        return false;
    }
    coreHost_ = std::make_unique<vx::host::CoreHost>(machine_->platform());
    hostWindow_ = std::make_unique<vx::host::RunnerWindow>(*coreHost_, platformRunner_);

    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QString::fromStdString(title));
    window_->resize(kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect work = screen->availableGeometry();
        window_->setPosition(work.x() + (work.width() - kDefaultWidth) / 2,
                             work.y() + (work.height() - kDefaultHeight) / 2);
    }

    if (!engine_->start(window_.get(), error)) return false;
    channelsRegistered_ = true;
    std::string failure;
    if (!runOnPlatformThread([this] { vx::host::RegisterCoreChannels(*coreHost_, engine_->messenger(), *hostWindow_); },
                             failure)) {
        // Passed on: main() logs it under "[boot]".
        error = "could not register the host's channels: " + failure;
        return false;
    }

    // A hidden window never renders, so it is shown fully transparent and revealed with the first
    // frame the application draws.
    window_->setOpacity(0.0);
    QObject::connect(
        window_.get(), &QQuickWindow::frameSwapped, window_.get(),
        [this] {
            if (window_->opacity() == 0.0) {
                window_->setOpacity(1.0);
                std::cerr << "[window] first frame\n";
            }
        },
        Qt::QueuedConnection);
    window_->show();
    window_->requestUpdate();
    return true;
}

void MainWindow::close() {
    if (channelsRegistered_) {
        channelsRegistered_ = false;
        std::string failure;
        if (!runOnPlatformThread([this] { vx::host::ShutdownCoreHost(*coreHost_); }, failure)) {
            vx::platform::ConsoleLine("[shutdown]", "the core host could not be shut down: " + failure);
        }
    }
    if (engine_) engine_->shutdown();
    window_.reset();
}

} // namespace vx::runner
