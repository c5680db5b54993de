// The exceptions screen with 10,000 own sites and 1,000 own programs in a real window (Xvfb with
// Mesa's software GL, as the screen tests draw): the time from opening it to its first full
// frame, and the longest frame while it opens, scrolls, filters the catalog letter by letter, and
// removes and adds one site. The same with empty own lists comes first: the figures to hold them
// against, and the screen's QML compiled once, as the product has it after the first visit.
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/real_clock.h"
#include "app/ui/shell/shell_services.h"
#include "bench/window_frames.h"
#include "tests/support/exceptions_world.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace bench;

// Each figure as soon as it is measured: a slow screen takes minutes for the whole round.
double Told(const char* name, double milliseconds) {
    std::fprintf(stderr, "exceptions screen: %s %.1f ms\n", name, milliseconds);
    return milliseconds;
}

// The own site whose switch is shown in the middle of the window.
std::optional<std::string> SiteShownAt(QQuickItem* item, qreal y) {
    if (!item || !item->isVisible()) return std::nullopt;
    const QString name = item->objectName();
    if (name.startsWith(QStringLiteral("site_")) && name.endsWith(QStringLiteral("Switch"))) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (box.top() <= y && box.bottom() >= y - 120) return name.mid(5, name.size() - 11).toStdString();
    }
    for (QQuickItem* child : item->childItems()) {
        if (auto found = SiteShownAt(child, y)) return found;
    }
    return std::nullopt;
}

void BM_ExceptionsScreenFrames(benchmark::State& state) {
    if (!HaveWindowApplication(state, "ExceptionsScreen")) return;
    const int sites = static_cast<int>(state.range(0));
    const int programs = static_cast<int>(state.range(1));
    for (auto _ : state) {
        auto clock = std::make_shared<RealClock>();
        test::ExceptionsWorld world(clock, sites, programs);
        ui::ShellServices services(clock);
        ScreenWindow shown(services);
        if (!shown.draws(state)) return;
        QQmlEngine& engine = shown.engine;
        QQuickWindow& window = shown.window;
        const FrameLog& frames = *shown.frames;
        const std::string firstService = world.runtime().catalog().services.front().id;
        ExceptionsScreenModel& model = world.model();

        // Opening: as the side page does it, the model starts, then the screen is made.
        const auto opened = Steady::now();
        model.start();
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Veltrix/screens/exceptions/VpnExceptionsScreen.qml")));
        std::unique_ptr<QObject, ScreenGone> made(component.createWithInitialProperties({{"model", QVariant::fromValue(&model)}}));
        QQuickItem* screen = shown.place(made.get());
        if (!screen) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        const QString serviceSwitch = QStringLiteral("service_%1Switch").arg(QString::fromStdString(firstService));
        const std::optional<double> firstShown =
            shown.firstFullFrame(opened, [&] { return model.loaded() && Named(screen, serviceSwitch); });
        if (!firstShown) {
            state.SkipWithError("the list never showed");
            return;
        }
        const double firstFull = Told("first full frame", *firstShown);
        RunFrames(frames, 30);
        const double openLongest = Told("longest frame opening", frames.longestSince(opened));

        // Scrolling: a notch a frame from the top, then a jump to the middle as a scroll bar
        // drag makes it, and on from there.
        auto* list = qobject_cast<QQuickItem*>(Named(screen, QStringLiteral("sideColumn")));
        if (!list) {
            state.SkipWithError("no list");
            return;
        }
        const auto scrolling = Steady::now();
        WheelFrames(window, frames, 1, 150);
        list->setProperty("contentY", list->property("originY").toReal() + list->property("contentHeight").toReal() / 2);
        RunFrames(frames, 5);
        WheelFrames(window, frames, 1, 100);
        RunFrames(frames, 10);
        const double scrollLongest = Told("longest frame scrolling", frames.longestSince(scrolling));

        // Removing the site shown in the middle of the window, where there is one.
        double removeLongest = 0;
        if (const std::optional<std::string> middle = SiteShownAt(screen, window.height() / 2.0)) {
            const auto removing = Steady::now();
            QMetaObject::invokeMethod(&model, "deleteSite", Q_ARG(QString, QString::fromStdString(*middle)));
            if (!RunUntil([&] { return world.controller().state().settings.sites.size() + 1 == std::size_t(sites); })) {
                state.SkipWithError("the site was not removed");
                return;
            }
            RunFrames(frames, 10);
            removeLongest = Told("longest frame removing", frames.longestSince(removing));
        }

        // Adding one site, as the add-site dialog hands it over.
        const std::size_t before = world.controller().state().settings.sites.size();
        const auto adding = Steady::now();
        QMetaObject::invokeMethod(&model, "submitSite", Q_ARG(QString, QStringLiteral("bench-added.example.ru")));
        if (!RunUntil([&] { return world.controller().state().settings.sites.size() == before + 1; })) {
            state.SkipWithError("the site was not added");
            return;
        }
        RunFrames(frames, 10);
        const double addLongest = Told("longest frame adding", frames.longestSince(adding));

        // The catalog filtered letter by letter, then the letters taken back.
        list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
        RunFrames(frames, 10);
        QQuickItem* search = Named(screen, QStringLiteral("serviceSearch"));
        if (!search) {
            state.SkipWithError("no search field");
            return;
        }
        const auto searching = Steady::now();
        const QString query = QStringLiteral("банк");
        for (int typed = 1; typed <= query.size(); ++typed) {
            search->setProperty("text", query.left(typed));
            RunFrames(frames, 3);
        }
        for (int typed = query.size() - 1; typed >= 0; --typed) {
            search->setProperty("text", query.left(typed));
            RunFrames(frames, 3);
        }
        RunFrames(frames, 10);
        const double searchLongest = Told("longest frame searching", frames.longestSince(searching));

        state.SetIterationTime(firstFull / 1000.0);
        state.counters["first_full_frame_ms"] = firstFull;
        state.counters["open_longest_ms"] = openLongest;
        state.counters["scroll_longest_ms"] = scrollLongest;
        state.counters["remove_longest_ms"] = removeLongest;
        state.counters["add_longest_ms"] = addLongest;
        state.counters["search_longest_ms"] = searchLongest;
        state.counters["longest_frame_ms"] =
            std::max({openLongest, scrollLongest, removeLongest, addLongest, searchLongest});
        made.reset();
        RunFrames(frames, 2);
    }
}

BENCHMARK(BM_ExceptionsScreenFrames)
    ->ArgNames({"sites", "programs"})
    ->Args({0, 0})
    ->Args({10000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace vx
