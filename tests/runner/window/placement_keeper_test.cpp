// The main window's placement is saved when a move or resize settles, only from a normal window.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/registry/fake_registry.h"
#include "runner/shell/window_placement.h"
#include "runner/window/placement_keeper.h"
#include "tests/support/eventually.h"

namespace vx::runner {
namespace {

using namespace std::chrono_literals;

std::optional<std::int32_t> Saved(platform::Registry& registry, const char* name) {
  const auto value = registry.GetValue(platform::RegistryRoot::CurrentUser, kPlacementKey, name);
  if (!value || value->data.size() != 4) return std::nullopt;
  std::int32_t number = 0;
  std::memcpy(&number, value->data.data(), 4);
  return number;
}

// The frame the registry holds, as left, top, width, height; none before the first save.
std::optional<QRect> SavedFrame(platform::Registry& registry) {
  const auto left = Saved(registry, "Left");
  const auto top = Saved(registry, "Top");
  const auto width = Saved(registry, "Width");
  const auto height = Saved(registry, "Height");
  if (!left || !top || !width || !height) return std::nullopt;
  return QRect(*left, *top, *width, *height);
}

bool Pump(const std::function<bool()>& condition) {
  return test::eventually(condition, 120s, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

struct OpenWindow {
  OpenWindow() {
    window.setGeometry(40, 50, 480, 720);
    window.show();
    Pump([&] { return window.isExposed() || window.isVisible(); });
    Pump([&] { return !keeper.pending(); });
  }
  platform::FakeRegistry registry;
  QWindow window;
  PlacementKeeper keeper{window, registry};
};

// A crash after a move keeps it: the settled frame is in the registry with no close at all.
TEST(PlacementKeeper, AMoveOrResizeIsSavedOnceItSettles) {
  OpenWindow open;
  for (const QRect frame : {QRect(200, 150, 480, 720), QRect(200, 150, 520, 760), QRect(10, 20, 400, 600)}) {
    open.window.setGeometry(frame);
    EXPECT_TRUE(Pump([&] { return SavedFrame(open.registry) == frame; }))
        << "saved " << SavedFrame(open.registry).value_or(QRect()).x() << " for " << frame.x();
    EXPECT_EQ(Saved(open.registry, "Version"), 1);
  }
}

// Maximizing moves and resizes the window, but what stays saved is the last normal frame, also
// after the save that closing makes.
TEST(PlacementKeeper, AMaximizedWindowKeepsItsLastNormalPlacement) {
  OpenWindow open;
  const QRect normal(120, 90, 500, 700);
  open.window.setGeometry(normal);
  ASSERT_TRUE(Pump([&] { return SavedFrame(open.registry) == normal; }));

  open.window.showMaximized();
  ASSERT_TRUE(Pump([&] { return open.window.visibility() == QWindow::Maximized; }));
  ASSERT_TRUE(Pump([&] { return open.window.geometry() != normal && !open.keeper.pending(); }))
      << "the maximized window took another frame";
  open.keeper.saveNow();
  EXPECT_EQ(SavedFrame(open.registry), normal);

  // Back to normal, a move is saved again.
  open.window.showNormal();
  ASSERT_TRUE(Pump([&] { return open.window.visibility() == QWindow::Windowed; }));
  const QRect moved(300, 200, 500, 700);
  open.window.setGeometry(moved);
  EXPECT_TRUE(Pump([&] { return SavedFrame(open.registry) == moved; }));
}

TEST(PlacementKeeper, AHiddenWindowSavesNothing) {
  OpenWindow open;
  const QRect normal(60, 70, 480, 720);
  open.window.setGeometry(normal);
  ASSERT_TRUE(Pump([&] { return SavedFrame(open.registry) == normal; }));
  open.window.hide();
  open.window.setGeometry(500, 400, 480, 720);
  ASSERT_TRUE(Pump([&] { return !open.keeper.pending(); }));
  open.keeper.saveNow();
  EXPECT_EQ(SavedFrame(open.registry), normal);
}

}  // namespace
}  // namespace vx::runner

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // No display needed, also when the test list is asked for outside the tests' environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
