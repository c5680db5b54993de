/*
 * Remembers the window's frame in the registry and works out where it opens. Sizes are stored as
 * they would be at 96 dpi and scaled to the monitor on loading, while positions are stored as
 * plain desktop coordinates. A stored frame is used only when all five values are valid; otherwise
 * the default size is centred on the primary monitor. Either way the frame is fitted into the
 * monitor's work area. Callers must pass at least one monitor.
 */
#include "runner/shell/window_placement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace vx::runner {
namespace {

using platform::RegistryRoot;

constexpr int kMinCoordinate = -32768;
constexpr int kMaxCoordinate = 32767;

// A missing value, another type or a wrong length all read as nullopt, which makes
// ComputeInitialFrame drop the whole stored placement. The length check also keeps the copy below
// within the data.
std::optional<std::int32_t> ReadDword(platform::Registry& registry, std::string_view name) {
  const auto value = registry.GetValue(RegistryRoot::CurrentUser, kPlacementKey, name);
  if (!value || value->type != platform::RegistryValueType::Dword || value->data.size() != 4) return std::nullopt;
  std::uint32_t raw = 0;
  std::memcpy(&raw, value->data.data(), 4);
  // Positions left of or above the primary monitor are stored as two's complement.
  return static_cast<std::int32_t>(raw);
}

// Zero inside the area. Right and bottom are exclusive, hence the + 1: for an area from 0 to 1920,
// x = 1919 gives 0 and x = 1920 gives 1. The sum is 64-bit because squared desktop distances can
// exceed an int.
long long DistanceSquared(const Frame& area, int x, int y) {
  const long long dx = x < area.left ? area.left - x : (x >= area.right ? x - area.right + 1 : 0);
  const long long dy = y < area.top ? area.top - y : (y >= area.bottom ? y - area.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

}  // namespace

int ScaleByDpi(int value, int dpi) {
  const long long product = static_cast<long long>(value) * dpi;
  // Adding half of 96 away from zero rounds to the nearest pixel: 101 at 144 dpi is 14544, plus 48
  // is 14592, which gives 152; -101 gives -152.
  return static_cast<int>((product + (product >= 0 ? 48 : -48)) / 96);
}

const Monitor& NearestMonitor(const std::vector<Monitor>& monitors, int x, int y) {
  // On a tie the monitor listed first wins. An empty list has no element to return.
  return *std::min_element(monitors.begin(), monitors.end(), [&](const Monitor& a, const Monitor& b) {
    return DistanceSquared(a.bounds, x, y) < DistanceSquared(b.bounds, x, y);
  });
}

Frame MinimumSize(const Monitor& monitor) {
  // Capped at the work area, so that on a small screen the minimum size still fits.
  return {0, 0, std::min(ScaleByDpi(kMinWidth, monitor.dpi), monitor.work.Width()),
          std::min(ScaleByDpi(kMinHeight, monitor.dpi), monitor.work.Height())};
}

Frame ComputeInitialFrame(platform::Registry& registry, const std::vector<Monitor>& monitors) {
  const auto version = ReadDword(registry, "Version");
  const auto left = ReadDword(registry, "Left");
  const auto top = ReadDword(registry, "Top");
  const auto width = ReadDword(registry, "Width");
  const auto height = ReadDword(registry, "Height");
  const auto inRange = [](std::optional<std::int32_t> size) { return size && *size >= 1 && *size <= 32767; };
  // A missing version compares unequal to 1, so it leads to the default placement like an unknown
  // one.
  if (version == 1 && left && top && inRange(width) && inRange(height)) {
    // Any stored position is pulled into the range screens use before it is added to.
    const int savedLeft = std::clamp(*left, kMinCoordinate, kMaxCoordinate);
    const int savedTop = std::clamp(*top, kMinCoordinate, kMaxCoordinate);
    // Looks 8 pixels inside the corner, so a window slightly over an edge keeps its monitor: a
    // saved left of -7 is looked up at 1.
    const Monitor& monitor = NearestMonitor(monitors, savedLeft + 8, savedTop + 8);
    const Frame work = monitor.work;
    const Frame minimum = MinimumSize(monitor);
    const int w = std::min(std::max(ScaleByDpi(*width, monitor.dpi), minimum.Width()), work.Width());
    const int h = std::min(std::max(ScaleByDpi(*height, monitor.dpi), minimum.Height()), work.Height());
    // Pulls the window back from the right edge, then from the left: with work from 0 to 1920 and
    // w = 1280, a saved left of 1500 becomes 640.
    const int x = std::max(work.left, std::min(savedLeft, work.right - w));
    const int y = std::max(work.top, std::min(savedTop, work.bottom - h));
    return {x, y, x + w, y + h};
  }
  const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
  const Monitor& monitor = primary != monitors.end() ? *primary : monitors.front();
  const Frame work = monitor.work;
  const int w0 = ScaleByDpi(kDefaultWidth, monitor.dpi);
  const int h0 = ScaleByDpi(kDefaultHeight, monitor.dpi);
  // Centred with the uncapped size, so this can fall left of the work area: a width of 1000 on 800
  // gives -100, which the max below brings back to work.left.
  const int centreX = work.left + (work.Width() - w0) / 2;
  const int centreY = work.top + (work.Height() - h0) / 2;
  const int w = std::min(w0, work.Width());
  const int h = std::min(h0, work.Height());
  const int x = std::max(work.left, std::min(centreX, work.right - w));
  const int y = std::max(work.top, std::min(centreY, work.bottom - h));
  return {x, y, x + w, y + h};
}

void SavePlacement(platform::Registry& registry, const Frame& frame, int dpi) {
  // The dpi is a divisor in unscale below.
  if (dpi <= 0) return;
  const auto put = [&](std::string_view name, std::int32_t value) {
    registry.SetValue(RegistryRoot::CurrentUser, kPlacementKey, name,
                      platform::DwordValue(static_cast<std::uint32_t>(value)));
  };
  // Without the key nothing is written.
  if (registry.CreateKey(RegistryRoot::CurrentUser, kPlacementKey, platform::KeyVolatility::Persistent) !=
      platform::RegistryStatus::Ok)
    return;
  put("Version", 1);
  put("Left", frame.left);
  put("Top", frame.top);
  // Undoes ScaleByDpi, rounding by half the divisor: 1500 at 144 dpi is stored as 1000 and loads
  // as 1500 again.
  const auto unscale = [dpi](int value) {
    const long long product = static_cast<long long>(value) * 96;
    return static_cast<std::int32_t>((product + dpi / 2) / dpi);
  };
  put("Width", unscale(frame.Width()));
  put("Height", unscale(frame.Height()));
}

// Shrinks first, then moves: a frame from 1800 to 2600 in a work area from 0 to 1920 lands at 1120
// to 1920. A frame already inside comes back equal, which lets the caller skip the move.
Frame ClampToWorkArea(const Frame& frame, const Frame& work) {
  const int w = std::min(work.Width(), frame.Width());
  const int h = std::min(work.Height(), frame.Height());
  const int x = std::max(work.left, std::min(work.right - w, frame.left));
  const int y = std::max(work.top, std::min(work.bottom - h, frame.top));
  return {x, y, x + w, y + h};
}

}  // namespace vx::runner
