#include "runner/main_window.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <future>
#include <iostream>

#include "engine/task_runner.h"
#include "core_host/channels/core_channels.h"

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

void MainWindow::runOnPlatformThread(const std::function<void()>& work) {
    std::promise<void> done;
    platformRunner_->post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

bool MainWindow::open(const std::string& title, std::string& error) {
    try {
        machine_ = std::make_unique<vx::host::LinuxHostPlatform>();
    } catch (const std::exception& e) {
        error = e.what();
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
    runOnPlatformThread([this] { vx::host::RegisterCoreChannels(*coreHost_, engine_->messenger(), *hostWindow_); });
    channelsRegistered_ = true;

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
        runOnPlatformThread([this] { vx::host::ShutdownCoreHost(*coreHost_); });
    }
    if (engine_) engine_->shutdown();
    window_.reset();
}

} // namespace vx::runner
