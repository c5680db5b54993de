#pragma once

#include <windows.h>

namespace vx::engine {

// The monitor's effective DPI (GetDpiForMonitor), or the screen's logical DPI where the system has
// no such query; 96 when neither answers.
int MonitorDpi(HMONITOR monitor);

}  // namespace vx::engine
