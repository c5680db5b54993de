/*
 * Runs a real window under the benchmarks and times what it draws. Frame swaps are stamped on the
 * render thread into a list guarded by a mutex, while the waiting helpers pump the event loop on
 * the caller's thread until that list, or another condition, shows what they wait for. Spans are
 * measured from a start time the caller gives to those stamps, all on the steady clock. The
 * application has to exist before a ScreenWindow is made.
 */
#include "bench/window_frames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/ui/shell/compiled_qml.h"
#include "tests/support/own_display.h"

namespace vx::bench {

using namespace std::chrono_literals;

double Milliseconds(Steady::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

namespace {

// False when another benchmark already made a plain application.
bool MakeWindowApplication() {
    // QGuiApplication refers to argc and argv for its whole life, so they are static and outlast
    // this call.
    static int argc = 1;
    static char name[] = "vx_bench";
    static char* argv[] = {name, nullptr};
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
    if (QCoreApplication::instance()) return false;
    static const test::OwnDisplay display;
    if (display.name().empty()) return false;
    // Qt picks its platform and display while the application is constructed, so the environment
    // has to be set before that.
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("QT_QUICK_CONTROLS_STYLE");
    vx::ui::KeepCompiledQmlOffDisk();
    new QGuiApplication(argc, argv);
    const QDir fonts(QStringLiteral(VX_STAGED_FONTS));
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(file));
    return true;
}

}  // namespace

bool HaveWindowApplication(benchmark::State& state, const char* filter) {
    if (!MakeWindowApplication()) {
        state.SkipWithError((std::string("needs a window of its own: run it alone (--benchmark_filter=") + filter + ")").c_str());
        return false;
    }
    return true;
}

FrameLog::FrameLog(QQuickWindow& window) {
    // Swapped on the render thread.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [swaps = _swaps] {
            std::lock_guard<std::mutex> hold(swaps->lock);
            swaps->at.push_back(Steady::now());
        },
        Qt::DirectConnection);
    // Queued, unlike the stamp above: the signal comes from the render thread, and requestUpdate
    // has to run on the window's own.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window] { window.requestUpdate(); },
                     Qt::QueuedConnection);
    window.requestUpdate();
}

std::size_t FrameLog::count() const {
    std::lock_guard<std::mutex> hold(_swaps->lock);
    return _swaps->at.size();
}

std::optional<Steady::time_point> FrameLog::firstAfter(Steady::time_point since) const {
    std::lock_guard<std::mutex> hold(_swaps->lock);
    // Stamps are appended in time order, which the binary search needs. A frame stamped exactly at
    // `since` does not count.
    const auto found = std::upper_bound(_swaps->at.begin(), _swaps->at.end(), since);
    if (found == _swaps->at.end()) return std::nullopt;
    return *found;
}

double FrameLog::longestSince(Steady::time_point since) const {
    std::lock_guard<std::mutex> hold(_swaps->lock);
    // Starting from `since` counts the wait for the first frame too. With `since` at 100 ms and
    // frames at 90, 110, 150 and 155, the spans are 10, 40 and 5, so the answer is 40; with no
    // later frame it is 0.
    Steady::time_point previous = since;
    Steady::duration longest{};
    for (auto at = std::upper_bound(_swaps->at.begin(), _swaps->at.end(), since); at != _swaps->at.end(); ++at) {
        longest = std::max(longest, *at - previous);
        previous = *at;
    }
    return Milliseconds(longest);
}

ScreenWindow::ScreenWindow(ui::ShellServices& services) {
    services.install(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    window.setColor(Qt::black);
    window.resize(480, 720);
    window.show();
    frames.emplace(window);
}

bool ScreenWindow::draws(benchmark::State& state) {
    if (RunFrames(*frames, 5)) return true;
    state.SkipWithError("the window draws no frame");
    return false;
}

QQuickItem* ScreenWindow::place(QObject* made) {
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) return nullptr;
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    return item;
}

std::optional<double> ScreenWindow::firstFullFrame(Steady::time_point opened, const std::function<bool()>& full) {
    std::optional<Steady::time_point> at;
    if (!RunUntil([&] {
            // The moment is taken once, and `full` is not asked again after it held. A frame
            // swapped before that moment may show an unfinished screen, so only a later one ends
            // the wait.
            if (!at && full()) at = Steady::now();
            return at && frames->firstAfter(*at);
        })) {
        return std::nullopt;
    }
    return Milliseconds(*frames->firstAfter(*at) - opened);
}

bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = Steady::now() + 600s;
    // The condition comes before the deadline, so one that already holds returns true without
    // processing an event.
    while (!done()) {
        if (Steady::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

bool RunFrames(const FrameLog& frames, std::size_t count) {
    // Counts on from the frames already logged: with 12 there and 5 asked for, it waits until
    // there are 17.
    const std::size_t until = frames.count() + count;
    return RunUntil([&] { return frames.count() >= until; });
}

QQuickItem* Named(QQuickItem* item, const QString& name) {
    // A hidden item ends the search for everything under it, even a child whose name matches.
    if (!item || !item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = Named(child, name)) return found;
    }
    return nullptr;
}

void ScreenGone::operator()(QObject* screen) const {
    delete screen;
    // Comes after the delete, so deletions posted while the screen was destroyed are carried out
    // here too.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Wheel(QQuickWindow& window, int notches) {
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    // Qt counts one wheel step as 120 and a negative y as down, so 2 notches send -240.
    QWheelEvent event(at, window.mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&window, &event);
}

void WheelFrames(QQuickWindow& window, const FrameLog& frames, int notches, int count) {
    for (int i = 0; i < count; ++i) {
        Wheel(window, notches);
        RunFrames(frames, 1);
    }
}

}  // namespace vx::bench
