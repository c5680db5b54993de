// One snack bar at a time, each for its own time on the virtual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/foundation/time/virtual_clock.h"
#include "app/ui/shell/snack_bar_host.h"

namespace vx::ui {
namespace {

using namespace std::chrono_literals;

// Checks the snack bar queue on a clock that moves only when a test advances it, so display times
// are exact to the millisecond. The bars go in directly or through the messenger, and the tests
// read back what the host shows.
struct SnackBarFixture : ::testing::Test {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    SnackBarHost host{clock};
};

TEST_F(SnackBarFixture, QueuedBarsShowOneAfterAnotherForTheirOwnTime) {
    host.showText(QStringLiteral("Сохранено"));
    host.showNotice(QStringLiteral("VPN подключён"));
    EXPECT_EQ(host.text(), QStringLiteral("Сохранено"));
    // A text bar lasts 4000 ms: it is still up at 3999 and the next one shows at 4000. The notice
    // after it lasts 3000 ms.
    clock->advance(3999ms);
    EXPECT_EQ(host.text(), QStringLiteral("Сохранено"));
    clock->advance(1ms);
    EXPECT_EQ(host.text(), QStringLiteral("VPN подключён"));
    clock->advance(2999ms);
    EXPECT_TRUE(host.showing());
    clock->advance(1ms);
    EXPECT_FALSE(host.showing());
}

TEST_F(SnackBarFixture, APersistentBarWaitsForItsActionAndHoldsTheQueue) {
    int acted = 0;
    // A duration of 0 means no time limit, so an hour later this bar is still up and "next" still
    // waits.
    host.show({QStringLiteral("Нет сети"), 0ms, QStringLiteral("ПОВТОРИТЬ"), [&] { ++acted; }, Qt::white, {}});
    host.showText(QStringLiteral("next"));
    clock->advance(1h);
    EXPECT_EQ(host.actionLabel(), QStringLiteral("ПОВТОРИТЬ"));
    host.act();
    EXPECT_EQ(acted, 1);
    EXPECT_EQ(host.text(), QStringLiteral("next"));
    // The next bar's time starts when it shows, not when it was asked for.
    clock->advance(3999ms);
    EXPECT_TRUE(host.showing());
    host.dismiss();
    EXPECT_FALSE(host.showing());
    // No bar is showing now, so act() does nothing and the count stays at 1.
    host.act();
    EXPECT_EQ(acted, 1);
}

TEST_F(SnackBarFixture, TheMessengerPassesNoticesAndClearsTheQueue) {
    SnackBarHostMessenger messenger(&host);
    messenger.showSnackBar({"Подключено", 0x00D66F, NoticeIcon::lightningBolt, 3000ms});
    messenger.showSnackBar({"second", 0xFFFFFF, NoticeIcon::ringingBell, 3000ms});
    EXPECT_EQ(host.text(), QStringLiteral("Подключено"));
    // 0x00D66F is split into red 0x00, green 0xD6 and blue 0x6F.
    EXPECT_EQ(host.accent(), QColor(0x00, 0xD6, 0x6F));
    EXPECT_EQ(host.icon(), QStringLiteral("bolt"));
    // Clearing drops the waiting bar too: "second" does not appear, even ten seconds later.
    messenger.clearSnackBars();
    EXPECT_FALSE(host.showing());
    clock->advance(10s);
    EXPECT_FALSE(host.showing());
}

}  // namespace
}  // namespace vx::ui
