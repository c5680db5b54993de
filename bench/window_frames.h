#pragma once
// What the screen benchmarks share: the program's window application on a display of its own, a
// log of the window's frames, and ways to run the event loop until something is drawn.

#include <benchmark/benchmark.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/ui/shell/shell_services.h"

namespace vx::bench {

using Steady = std::chrono::steady_clock;

double Milliseconds(Steady::duration span);

// The program's window application on its own display, with the program's fonts; false, and the
// benchmark skipped naming the `filter` that runs it alone, when another benchmark already made a
// plain application, which cannot show a window.
bool HaveWindowApplication(benchmark::State& state, const char* filter);

// Every frame the window swaps, from its making on. The window is asked for a new frame after
// every frame, as while anything on it moves, so a span between two frames is the time the
// screen could not draw.
class FrameLog {
public:
    explicit FrameLog(QQuickWindow& window);

    std::size_t count() const;
    std::optional<Steady::time_point> firstAfter(Steady::time_point since) const;
    // The longest span without a frame from `since` to the last frame.
    double longestSince(Steady::time_point since) const;

private:
    // Apart from the log: the render thread may swap once more after the log is gone, while the
    // window still stands.
    struct Swaps {
        std::mutex lock;
        std::vector<Steady::time_point> at;
    };
    std::shared_ptr<Swaps> _swaps = std::make_shared<Swaps>();
};

// The window a screen opens in, as large as the program's, over an engine with the shell's
// services; what it shows goes before it does.
struct ScreenWindow {
    explicit ScreenWindow(ui::ShellServices& services);
    // Whether the empty window drew its first frames; the benchmark is skipped when not.
    bool draws(benchmark::State& state);
    // Lays what a component made over the whole window; null when it is no item.
    QQuickItem* place(QObject* made);
    // Runs until `full` holds and a frame after that is drawn: the time from `opened` to that
    // frame; none after the limit.
    std::optional<double> firstFullFrame(Steady::time_point opened, const std::function<bool()>& full);

    QQmlEngine engine;
    QQuickWindow window;
    std::optional<FrameLog> frames;
};

// Runs the event loop until `done` holds; false after ten minutes (a screen before its list was
// mended took minutes).
bool RunUntil(const std::function<bool()>& done);
bool RunFrames(const FrameLog& frames, std::size_t count);

// The visible item of that name at or under `item`; null if none.
QQuickItem* Named(QQuickItem* item, const QString& name);

// A list's pooled rows are deleted later, and a row's control may still be moving: they go, and
// their animations with them, while the engine that made them stands, on every way out.
struct ScreenGone {
    void operator()(QObject* screen) const;
};

// Turns the mouse wheel over the middle of the window by `notches` (down when positive).
void Wheel(QQuickWindow& window, int notches);
// `count` turns of `notches`, one a frame.
void WheelFrames(QQuickWindow& window, const FrameLog& frames, int notches, int count);

}  // namespace vx::bench
