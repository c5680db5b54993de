// The lists whose length comes from the backend, at the demo's length and a hundred times it, in a
// real window: the subscription history (5 and 500 events), the devices (2 and 200) and the Full
// VPN locations of home (4 and 400, the picker under a scroller as home lays it). The time from
// opening to the first frame with the list, and the longest frame while it opens and while it
// scrolls a notch a frame, jumps to its end and back.
#include <benchmark/benchmark.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/backend/api_client.h"
#include "app/locations/location_controller.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/server_picker_view_model.h"
#include "app/ui/shell/shell_services.h"
#include "bench/window_frames.h"
#include "sandbox/demo_backend.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

using namespace bench;

// The demo's lists, each `times` over.
class LongProfile final : public ProfileSource {
public:
    explicit LongProfile(int times) : _times(times) {}
    QCoro::Task<Devices> devices(std::optional<std::string>) override {
        Devices shown;
        // Copy 0 keeps the plain names and is the only one with a current device; later copies are
        // numbered from 2, so 100 times gives 200 devices ending in "Android 100".
        for (int copy = 0; copy < _times; ++copy) {
            const std::string number = copy ? " " + std::to_string(copy + 1) : "";
            shown.items.push_back({"Desktop" + number, "windows", "10.0.19045", copy == 0, "2026-12-01T10:00:00Z"});
            shown.items.push_back({"Android" + number, "android", "14", false, std::nullopt});
        }
        co_return shown;
    }
    QCoro::Task<History> history(std::optional<std::string>) override {
        History shown;
        // Counts down so that the years rise and the events come oldest first: with 100 times the
        // first copy is 1927 and the last 2026, five events each, 500 in all.
        for (int copy = _times - 1; copy >= 0; --copy) {
            const std::string year = std::to_string(2026 - copy);
            shown.items.push_back({year + "-08-19T09:00:00Z", "ACCOUNT_CONNECTED", std::nullopt});
            shown.items.push_back({year + "-08-19T10:00:00Z", "TRIAL_STARTED", year + "-08-24T00:00:00Z"});
            shown.items.push_back({year + "-08-24T09:00:00Z", "TRIAL_EXPIRED", std::nullopt});
            shown.items.push_back({year + "-10-18T09:00:00Z", "FULL_ACTIVATED", year + "-11-17T00:00:00Z"});
            shown.items.push_back({year + "-11-17T09:00:00Z", "FULL_RENEWED", year + "-12-17T00:00:00Z"});
        }
        co_return shown;
    }
    // From here on the answers are fixed defaults; only devices() and history() grow with _times.
    QCoro::Task<std::optional<NotificationPrefs>> notificationPrefs(std::optional<std::string>) override {
        co_return NotificationPrefs{};
    }
    QCoro::Task<bool> setNotificationPrefs(std::optional<std::string>, NotificationPrefs) override { co_return true; }
    QCoro::Task<ReferralStatus> referralStatus(std::optional<std::string>) override { co_return ReferralStatus{}; }
    QCoro::Task<ReferralHistory> referralHistory(std::optional<std::string>) override { co_return ReferralHistory{}; }

private:
    int _times;
};

// Passed to the benchmark as plain integers and cast back from state.range(0).
enum class ListScreen { history, devices, locations };

// Home's picker under a scroller of its own, as home holds it.
constexpr const char* kPickerUnderScroller = R"(
import QtQuick
import "qrc:/Veltrix/screens/home"
Flickable {
    id: scroller
    objectName: "benchScroll"
    contentHeight: column.height + 32
    boundsBehavior: Flickable.StopAtBounds
    Column {
        id: column
        x: 16
        y: 16
        width: scroller.width - 32
        FullVpnServerPicker { width: column.width; scroller: scroller; topInContent: column.y + y }
    }
}
)";

// What the screen needs, kept until it is gone.
struct ListWorld {
    // Both initialisers read the parameter, which hides the member of the same name, so it does
    // not matter that profile is built before the member times is set.
    explicit ListWorld(int times) : profile(std::make_shared<LongProfile>(times)), times(times) {
        settings.signIn("700100200");
        settings.bearer->set("token-1");
    }
    test::MemorySettings settings;
    std::shared_ptr<LongProfile> profile;
    int times;
    // Held as QObject because it is either the history or the devices model; it stays null for the
    // locations, and the wait for the first frame tells the cases apart by that.
    std::unique_ptr<QObject> model;
    std::shared_ptr<LocationController> locations;
};

void BM_LongListFrames(benchmark::State& state) {
    if (!HaveWindowApplication(state, "LongList")) return;
    const auto screen = static_cast<ListScreen>(state.range(0));
    const int times = static_cast<int>(state.range(1));
    const char* name = screen == ListScreen::history ? "history" : screen == ListScreen::devices ? "devices" : "locations";
    const auto told = [&](const char* what, double milliseconds) {
        std::fprintf(stderr, "%s x%d: %s %.1f ms\n", name, times, what, milliseconds);
        return milliseconds;
    };
    for (auto _ : state) {
        // The order of these locals matters: they go in reverse, so the screen and its window are
        // destroyed before the picker, the services and the world they use.
        ListWorld world(times);
        ui::ShellServices services(world.settings.clock);
        std::unique_ptr<ServerPickerViewModel> picker;
        if (screen == ListScreen::locations) {
            LocationController::Services located;
            // The answer is made in memory, with no network in the measured time. It has to bring
            // four locations for each unit of times, as rows below counts two rows of two cards.
            located.fetch = [times]() -> QCoro::Task<LocationsAnswer> { co_return LocationsAnswer{sandbox::demoLocations(times), 200}; };
            located.store = [store = world.settings.store]() -> QCoro::Task<std::shared_ptr<SettingsStore>> { co_return store; };
            located.clock = world.settings.clock;
            world.locations = LocationController::create(std::move(located));
            // The storage callback refers to world, which outlives the picker because it is
            // declared first.
            picker = std::make_unique<ServerPickerViewModel>(ServerPickerViewModel::Services{
                world.locations, std::make_shared<test::FakeConnection>(), world.settings.bearer,
                [&world] { return world.settings.storage; }, [] { return false; }, std::make_shared<test::FakeHost>(),
                world.settings.clock});
            // Done before the window and its QML exist, so the picker can be found when the screen
            // is created. A second locations run in the same process finds the type already
            // registered, and only the property on its own services is new.
            services.addSingleton("ServerPicker", picker.get());
        } else {
            const ProfileScreenServices profileServices{.storage = world.settings.source(),
                                                        .profile = world.profile,
                                                        .device = {.name = "DESKTOP-7Q2", .system = "Windows 11", .architecture = "x86_64"},
                                                        .clock = world.settings.clock};
            if (screen == ListScreen::history) world.model = std::make_unique<SubscriptionHistoryModel>(profileServices);
            else world.model = std::make_unique<MyDevicesModel>(profileServices);
        }
        ScreenWindow shown(services);
        if (!shown.draws(state)) return;
        QQmlEngine& engine = shown.engine;
        QQuickWindow& window = shown.window;
        FrameLog& frames = *shown.frames;

        // Taken before the component is loaded and the model started, so the first-frame figure
        // includes compiling the QML, creating the screen and filling the list.
        const auto opened = Steady::now();
        QQmlComponent component(&engine);
        std::unique_ptr<QObject, ScreenGone> made;
        QString listName = QStringLiteral("sideColumn");
        int rows = 0;
        if (screen == ListScreen::locations) {
            component.setData(kPickerUnderScroller, QUrl(QStringLiteral("qrc:/Veltrix/bench/")));
            made.reset(component.create());
            listName = QStringLiteral("fullvpn_server_rows");
            rows = 2 * times;  // two cards a row
        } else {
            // As the side page opens it: the model starts, then the screen is made.
            QMetaObject::invokeMethod(world.model.get(), "start");
            component.loadUrl(QUrl(QStringLiteral("qrc:/Veltrix/screens/devices/ProfileListScreen.qml")));
            const bool history = screen == ListScreen::history;
            // Initial properties are set before creation completes, so the screen's bindings never
            // see it without its model.
            made.reset(component.createWithInitialProperties(
                {{"model", QVariant::fromValue(world.model.get())},
                 {"title", history ? QStringLiteral("История подписки") : QStringLiteral("Мои устройства")},
                 {"history", history}}));
        }
        QQuickItem* screenItem = shown.place(made.get());
        // QML that fails to compile gives no object; the component's error text then becomes the
        // benchmark's error.
        if (!screenItem) {
            state.SkipWithError(component.errorString().toStdString().c_str());
            return;
        }
        QQuickItem* list = nullptr;
        const std::optional<double> firstShown = shown.firstFullFrame(opened, [&] {
            // Looked up again at each check, since the list may appear only after the screen has
            // been made. The pointer from the last check is the one scrolled later.
            list = Named(screenItem, listName);
            if (!list || list->property("count").toInt() == 0) return false;
            // A model says itself when it has finished loading. The picker has none here, so its
            // list must reach the full row count: 200 rows for 400 locations.
            return world.model ? !world.model->property("loading").toBool() : list->property("count").toInt() == rows;
        });
        if (!firstShown) {
            state.SkipWithError("the list never showed");
            return;
        }
        const double firstFull = told("first full frame", *firstShown);
        // These frames still count from opened, so work put off until after the first full frame
        // shows up in the longest opening frame.
        RunFrames(frames, 30);
        const double openLongest = told("longest frame opening", frames.longestSince(opened));

        // The one that scrolls: the list itself, or home's scroller the picker lies under.
        QQuickItem* scroller = screen == ListScreen::locations ? screenItem : list;
        const auto scrolling = Steady::now();
        WheelFrames(window, frames, 1, 100);
        const auto jump = [&](bool toEnd) {
            // The furthest the content can move: 20,000 of content in a height of 800 gives
            // 19,200. Content shorter than the view would give a negative number, hence the zero.
            const qreal most = std::max<qreal>(0, scroller->property("contentHeight").toReal() - scroller->height());
            // Positions are relative to originY, because a list view may place the start of its
            // content somewhere other than 0.
            scroller->setProperty("contentY", scroller->property("originY").toReal() + (toEnd ? most : 0));
            RunFrames(frames, 5);
        };
        jump(true);
        // Wheels the other way, since the list now stands at its end and could go no further in
        // the first direction.
        WheelFrames(window, frames, -1, 50);
        jump(false);
        // Lets the frames caused by the jump back be logged before the longest one is read.
        RunFrames(frames, 10);
        const double scrollLongest = told("longest frame scrolling", frames.longestSince(scrolling));

        // Manual time is given in seconds: 250 ms becomes 0.25. Only the first full frame is the
        // benchmark's time; the longest frames go out as counters.
        state.SetIterationTime(firstFull / 1000.0);
        state.counters["first_full_frame_ms"] = firstFull;
        state.counters["open_longest_ms"] = openLongest;
        state.counters["scroll_longest_ms"] = scrollLongest;
        state.counters["longest_frame_ms"] = std::max(openLongest, scrollLongest);
        // Drops the screen while its window, model and services still exist, then runs two frames
        // without it before they go too.
        made.reset();
        RunFrames(frames, 2);
    }
}

// Three screens at two lengths make six runs. The counters are assigned and not summed, so with
// one iteration each run reports exactly what it measured.
BENCHMARK(BM_LongListFrames)
    ->ArgNames({"screen", "times"})
    ->ArgsProduct({{static_cast<int>(ListScreen::history), static_cast<int>(ListScreen::devices),
                    static_cast<int>(ListScreen::locations)},
                   {1, 100}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace vx
