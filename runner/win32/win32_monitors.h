#pragma once
// The monitors as the window arithmetic sees them, read from the system.

#include <windows.h>

#include <vector>

#include "runner/shell/window_frame.h"

namespace vx::runner {

// One monitor: its rectangle, its work area, its effective DPI and whether it is the primary one.
Monitor MonitorOf(HMONITOR monitor);

// Every monitor of the desktop; one stand-in of 1920×1080 at 96 dpi if the system lists none.
std::vector<Monitor> CurrentMonitors();

Frame FrameOf(const RECT& rect);

}  // namespace vx::runner
