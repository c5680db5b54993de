#include "runner/main_window.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <vector>

#include "core_host/channels/core_channels.h"
#include "core_host/channels/window_thread_task.h"
#include "engine/task_runner.h"
#include "platform/console/console_log.h"
#include "runner/shell/window_placement.h"

namespace vx::runner {
namespace {

Frame toFrame(const QRect& rect) { return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }
QRect toRect(const Frame& frame) { return {frame.left, frame.top, frame.Width(), frame.Height()}; }

// Qt already works in device-independent pixels, so every monitor counts as 96 dpi here.
std::vector<Monitor> currentMonitors() {
    std::vector<Monitor> monitors;
    for (QScreen* screen : QGuiApplication::screens()) {
        monitors.push_back({toFrame(screen->geometry()), toFrame(screen->availableGeometry()), 96,
                            screen == QGuiApplication::primaryScreen()});
    }
    if (monitors.empty()) monitors.push_back({{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true});
    return monitors;
}

// Lets the answers still on their way reach the application, and the answers to the calls they
// set off, a few rounds deep.
void deliverClosingAnswers() {
    constexpr int kClosingRounds = 32;
    for (int round = 0; round < kClosingRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

MainWindow::MainWindow(vx::engine::EngineProject project, std::shared_ptr<vx::engine::TaskRunner> uiRunner,
                       std::shared_ptr<vx::engine::TaskRunner> platformRunner, vx::platform::SingleInstance& instance)
    : platformRunner_(platformRunner),
      instance_(instance),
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

void MainWindow::placeWindow() {
    const std::vector<Monitor> monitors = currentMonitors();
    const Frame frame = ComputeInitialFrame(machine_->platform().registry, monitors);
    const Frame minimum = MinimumSize(NearestMonitor(monitors, frame.left + 8, frame.top + 8));
    window_->setMinimumSize(QSize(minimum.Width(), minimum.Height()));
    window_->setGeometry(toRect(frame));
}

void MainWindow::clampToScreen() {
    if (!window_ || window_->visibility() != QWindow::Windowed) return;
    const Frame current = toFrame(window_->geometry());
    const Monitor& monitor = NearestMonitor(currentMonitors(), current.left + 8, current.top + 8);
    const Frame clamped = ClampToWorkArea(current, monitor.work);
    if (!(clamped == current)) window_->setGeometry(toRect(clamped));
}

// For the run command on a machine without a display: a picture of the window once the first
// screen has settled.
void MainWindow::scheduleScreenshot() {
    const QString file = qEnvironmentVariable("VX_SCREENSHOT_FILE");
    if (file.isEmpty()) return;
    QPointer<QQuickWindow> target = window_.get();
    QTimer::singleShot(2000, window_.get(), [target, file] {
        if (!target) return;
        if (target->grabWindow().save(file)) {
            std::cerr << "[window] screenshot written to " << file.toStdString() << "\n";
        } else {
            std::cerr << "[window] screenshot could not be written to " << file.toStdString() << "\n";
        }
    });
}

void MainWindow::bringToFront() {
    if (!window_) return;
    window_->showNormal();
    window_->raise();
    window_->requestActivate();
}

bool MainWindow::open(const std::string& title, std::string& error) {
    const auto opened = std::chrono::steady_clock::now();
    try {
        machine_ = std::make_unique<vx::host::LinuxHostPlatform>();
    } catch (const std::exception& e) {
        // Passed on: main() logs it under "[boot]".
        error = std::string("host platform unavailable: ") + e.what();
        return false;
    }
    // Nothing before the first frame waits for another program's hold of the registry (the placement,
    // the sweep of a rule left behind): a held lock fails those reads at once, the placement falls back
    // to the default and the sweep says it failed. Later calls wait, boundedly, as before.
    machine_->waitForRegistryLocks(false);
    coreHost_ = std::make_unique<vx::host::CoreHost>(machine_->platform());
    hostWindow_ = std::make_unique<vx::host::RunnerWindow>(*coreHost_, platformRunner_);

    // The raster renderer repaints only the region that changed and needs no GL stack in memory;
    // a GL renderer redraws the whole window on every step of the endless pulse, which a software
    // GL does on the CPU. The window is flat layers and text, so nothing needs the GPU.
    // QT_QUICK_BACKEND still picks another.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    window_ = std::make_unique<QQuickWindow>();
    window_->setTitle(QString::fromStdString(title));
    placeWindow();
    placement_ = std::make_unique<PlacementKeeper>(*window_, machine_->platform().registry);
    QObject::connect(qApp, &QGuiApplication::screenRemoved, window_.get(), [this] { clampToScreen(); });
    for (QScreen* screen : QGuiApplication::screens()) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, window_.get(), [this] { clampToScreen(); });
    }

    if (!engine_->start(window_.get(), error)) return false;
    channelsRegistered_ = true;

    // Raise requests come from the hand-over thread; the window is touched on its own thread only.
    QPointer<QQuickWindow> target = window_.get();
    links_ = std::make_unique<LinkReceiver>([this, target] {
        QMetaObject::invokeMethod(
            target.data(), [this, target] { if (target) bringToFront(); }, Qt::QueuedConnection);
    });
    std::string failure;
    if (!runOnPlatformThread([this] { links_->Register(engine_->messenger()); }, failure)) {
        error = "could not register the links channel: " + failure;
        return false;
    }
    // From here a later launch may hand its link over.
    ready_ = instance_.MarkReady(static_cast<std::uintptr_t>(window_->winId()), links_.get());
    if (!ready_) {
        vx::platform::ConsoleLine(
            "[boot]", "later launches cannot hand over: the instance socket failed: " + instance_.FailureReason());
    }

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
        [this, opened] {
            if (window_->opacity() == 0.0) {
                window_->setOpacity(1.0);
                machine_->waitForRegistryLocks(true);
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened);
                std::cerr << "[window] first frame after " << elapsed.count() << " ms\n";
                scheduleScreenshot();
            }
        },
        Qt::QueuedConnection);
    window_->show();
    window_->requestUpdate();
    return true;
}

void MainWindow::close() {
    if (placement_) placement_->saveNow();
    // No raise request may reach a window that is going.
    instance_.ClearReady();
    ready_ = false;
    if (channelsRegistered_) {
        channelsRegistered_ = false;
        std::string failure;
        if (!runOnPlatformThread([this] { vx::host::ShutdownCoreHost(*coreHost_); }, failure)) {
            vx::platform::ConsoleLine("[shutdown]", "the core host could not be shut down: " + failure);
        }
        // The host answered every call it took before it went, and a later call is answered at
        // once ("no handler"): no call of the application may wait for ever once the loop ends.
        deliverClosingAnswers();
    }
    if (engine_) {
        engine_->shutdown();
        // The engine answers what was still on its way "no handler"; those answers end the
        // application's last waits.
        deliverClosingAnswers();
    }
    placement_.reset();
    if (window_) {
        // The images the application drew stay cached as textures of the window's scene graph,
        // which frees them only in a frame: the window purges them and draws one more before it
        // goes, or they outlive it.
        window_->releaseResources();
        window_->grabWindow();
    }
    window_.reset();
}

} // namespace vx::runner
