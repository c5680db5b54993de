#pragma once

namespace vx::runner {

// A rectangle of the desktop, edges in pixels; right and bottom are exclusive.
struct Frame {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const Frame&) const = default;
};

// One monitor as the window sees it: its whole area, the part windows may use and its DPI.
struct Monitor {
  Frame bounds;
  Frame work;
  int dpi = 96;
  bool primary = false;
};

}  // namespace vx::runner
