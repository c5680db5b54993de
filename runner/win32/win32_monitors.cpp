/*
 * Turns the system's monitor data into the Monitor and Frame values used by the window arithmetic.
 */
#include "runner/win32/win32_monitors.h"

#include "engine/win32/monitor_dpi.h"

namespace vx::runner {

Frame FrameOf(const RECT& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

Monitor MonitorOf(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // A null handle or a failed query yields a primary 1920×1080 monitor at 96 dpi.
    if (!monitor || !::GetMonitorInfoW(monitor, &info)) return {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 96, true};
    return {FrameOf(info.rcMonitor), FrameOf(info.rcWork), engine::MonitorDpi(monitor),
            (info.dwFlags & MONITORINFOF_PRIMARY) != 0};
}

std::vector<Monitor> CurrentMonitors() {
    std::vector<Monitor> monitors;
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<Monitor>*>(list)->push_back(MonitorOf(monitor));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&monitors));
    // ComputeInitialFrame must not get an empty list, so the null handle is passed to take that
    // substitute.
    if (monitors.empty()) monitors.push_back(MonitorOf(nullptr));
    return monitors;
}

}  // namespace vx::runner
