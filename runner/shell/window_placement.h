#pragma once
// Where the main window opens and what is remembered of it: the key "Software\Veltrix\Window"
// under the current user, five DWORDs: "Version" (1), "Left" and "Top" (pixels, signed), "Width"
// and "Height" (96-dpi units).

#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "runner/shell/window_frame.h"

namespace vx::runner {

inline constexpr std::string_view kPlacementKey = "Software\\Veltrix\\Window";
inline constexpr int kMinWidth = 380;
inline constexpr int kMinHeight = 560;
inline constexpr int kDefaultWidth = 480;
inline constexpr int kDefaultHeight = 720;

// value × dpi / 96, rounded to the nearest integer like MulDiv.
int ScaleByDpi(int value, int dpi);

// The saved placement on the monitor nearest to it, grown to the minimum and pushed inside its
// work area; else the default size centred on the primary monitor. A placement that is partial,
// of another version or of a size outside 1..32767 counts as none. `monitors` must not be empty.
Frame ComputeInitialFrame(platform::Registry& registry, const std::vector<Monitor>& monitors);

// Remembers a normal (neither minimized nor maximized) window's frame; write errors are ignored.
void SavePlacement(platform::Registry& registry, const Frame& frame, int dpi);

// Moves or shrinks `frame` so it lies inside `work`; never enlarges it.
Frame ClampToWorkArea(const Frame& frame, const Frame& work);

// The smallest size the window may take on a monitor: the minimum, but never above its work area.
Frame MinimumSize(const Monitor& monitor);

// The monitor nearest to a point (the one containing it, else the one with the closest edge).
const Monitor& NearestMonitor(const std::vector<Monitor>& monitors, int x, int y);

}  // namespace vx::runner
