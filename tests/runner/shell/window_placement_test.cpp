// Where the main window opens: the saved placement, the default, and placements that no longer fit.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/registry/fake_registry.h"
#include "runner/shell/window_placement.h"

namespace vx::runner {
namespace {

using platform::RegistryRoot;

// The values are the monitor's bounds, its work area, its dpi and whether it is the primary one.
// Rectangles are left, top, right, bottom, and the 40 pixels between 1080 and 1040 are what
// windows must keep clear of.
const Monitor kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true};
const Monitor kLeft{{-1280, 0, 0, 1024}, {-1280, 0, 0, 1024}, 96, false};
const Monitor kPrimaryHighDpi{{0, 0, 2880, 1620}, {0, 0, 2880, 1560}, 144, true};
const Monitor kTiny{{0, 0, 800, 500}, {0, 0, 800, 500}, 96, true};

// Each value is optional, so a case can leave one out of the registry. Width and height are sizes
// in 96-dpi units, not edges.
struct Saved {
  std::optional<std::int32_t> version, left, top, width, height;
};

// The registry holds unsigned DWORDs, so a negative position goes in as its two's complement: -900
// is stored as 4294966396 and has to be read back as signed.
void Store(platform::Registry& registry, const Saved& saved) {
  registry.CreateKey(RegistryRoot::CurrentUser, kPlacementKey, platform::KeyVolatility::Persistent);
  const auto put = [&](const char* name, std::optional<std::int32_t> value) {
    if (value)
      registry.SetValue(RegistryRoot::CurrentUser, kPlacementKey, name,
                        platform::DwordValue(static_cast<std::uint32_t>(*value)));
  };
  put("Version", saved.version);
  put("Left", saved.left);
  put("Top", saved.top);
  put("Width", saved.width);
  put("Height", saved.height);
}

TEST(WindowPlacement, InitialFrame) {
  struct Case {
    const char* name;
    std::optional<Saved> saved;
    std::vector<Monitor> monitors;
    Frame expected;
  };
  // The default is 480 by 720: on the primary monitor left is (1920 - 480) / 2 = 720 and top (1040
  // - 720) / 2 = 160. At 144 dpi it grows to 720 by 1080. A saved width of 300 is raised to 380,
  // hence the right edge at 480. A frame off the screen keeps its size and moves: 1920 - 480 =
  // 1440. The extreme positions check that adding a size to INT32_MAX does not wrap. A version
  // other than 1, or a missing or out-of-range value, brings back the default.
  const Case cases[] = {
      {"first start: default size centred", std::nullopt, {kPrimary}, {720, 160, 1200, 880}},
      {"first start at 144 dpi", std::nullopt, {kPrimaryHighDpi}, {1080, 240, 1800, 1320}},
      {"first start on a small work area", std::nullopt, {kTiny}, {160, 0, 640, 500}},
      {"saved placement", Saved{1, 100, 50, 500, 800}, {kPrimary}, {100, 50, 600, 850}},
      {"saved width below the minimum", Saved{1, 100, 50, 300, 600}, {kPrimary}, {100, 50, 480, 650}},
      {"saved on the monitor to the left", Saved{1, -900, 10, 480, 720}, {kPrimary, kLeft}, {-900, 10, -420, 730}},
      {"monitor gone: pushed onto the nearest", Saved{1, 3000, 900, 480, 720}, {kPrimary}, {1440, 320, 1920, 1040}},
      {"saved larger than the work area", Saved{1, 0, 0, 3000, 3000}, {kPrimary}, {0, 0, 1920, 1040}},
      {"other version", Saved{2, 100, 50, 500, 800}, {kPrimary}, {720, 160, 1200, 880}},
      {"a value missing", Saved{1, 100, std::nullopt, 500, 800}, {kPrimary}, {720, 160, 1200, 880}},
      {"zero width", Saved{1, 100, 50, 0, 800}, {kPrimary}, {720, 160, 1200, 880}},
      {"width beyond 32767", Saved{1, 100, 50, 32768, 800}, {kPrimary}, {720, 160, 1200, 880}},
      {"largest position", Saved{1, INT32_MAX, INT32_MAX, 500, 800}, {kPrimary}, {1420, 240, 1920, 1040}},
      {"smallest position", Saved{1, INT32_MIN, INT32_MIN, 500, 800}, {kPrimary, kLeft}, {-1280, 0, -780, 800}},
      {"largest size at the largest position", Saved{1, INT32_MAX, INT32_MIN, 32767, 32767}, {kPrimaryHighDpi},
       {0, 0, 2880, 1560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FakeRegistry registry;
    // Without a saved placement not even the key exists, as on a first start.
    if (c.saved) Store(registry, *c.saved);
    EXPECT_EQ(ComputeInitialFrame(registry, c.monitors), c.expected);
  }
}

TEST(WindowPlacement, ASavedFrameOpensWhereItWasLeft) {
  platform::FakeRegistry registry;
  // A frame 600 wide and 900 high, wholly on the left monitor, so the negative position must
  // survive the registry.
  SavePlacement(registry, {-700, 40, -100, 940}, 96);
  EXPECT_EQ(ComputeInitialFrame(registry, {kPrimary, kLeft}), (Frame{-700, 40, -100, 940}));

  // Sizes are kept in 96-dpi units: a window saved at 144 dpi reopens at the same physical size there.
  SavePlacement(registry, {300, 200, 1020, 1280}, 144);
  // The frame is 720 pixels wide, and 720 * 96 / 144 = 480. Opening at 144 dpi multiplies by 1.5
  // again and gives the same 720.
  EXPECT_EQ(registry.GetValue(RegistryRoot::CurrentUser, kPlacementKey, "Width"), platform::DwordValue(480));
  EXPECT_EQ(ComputeInitialFrame(registry, {kPrimaryHighDpi}), (Frame{300, 200, 1020, 1280}));
}

TEST(WindowPlacement, ClampMovesOrShrinksButNeverEnlarges) {
  const Frame work{0, 0, 1000, 800};
  // The bottom is 20 below the work area, so the frame moves up by 20 and stays 720 high. In the
  // next check it moves right by 50 and stays 480 wide.
  EXPECT_EQ(ClampToWorkArea({100, 100, 580, 820}, work), (Frame{100, 80, 580, 800}));
  EXPECT_EQ(ClampToWorkArea({-50, 10, 430, 570}, work), (Frame{0, 10, 480, 570}));
  EXPECT_EQ(ClampToWorkArea({0, 0, 1200, 900}, work), (Frame{0, 0, 1000, 800}));
  // A frame that fits comes back unchanged: clamping does not apply a minimum size.
  EXPECT_EQ(ClampToWorkArea({10, 10, 400, 600}, work), (Frame{10, 10, 400, 600}));
  // The frame starts at the origin, so right and bottom are the size itself. The height of 500 is
  // the whole work area of this monitor.
  EXPECT_EQ(MinimumSize(kTiny), (Frame{0, 0, 380, 500}));
}

}  // namespace
}  // namespace vx::runner
