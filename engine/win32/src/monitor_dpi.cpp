/*
 * Asks Windows for a monitor's DPI through a function looked up at run time, so the program also
 * starts where shcore lacks it, and otherwise reads the screen's device context.
 */
#include "engine/win32/monitor_dpi.h"

namespace vx::engine {
namespace {

constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// Looked up once: shcore exists from Windows 8.1 on.
DpiForMonitor DpiQuery() {
    static const DpiForMonitor query = [] {
        // The library is not freed again, because the pointer kept in `query` needs it loaded.
        HMODULE shcore = ::LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<DpiForMonitor>(
                            reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    return query;
}

}  // namespace

int MonitorDpi(HMONITOR monitor) {
    UINT x = 0;
    UINT y = 0;
    // A missing function, a null monitor, a failed call or a zero result each lead to the fallback
    // below.
    if (DpiForMonitor query = DpiQuery();
        query && monitor && SUCCEEDED(query(monitor, kEffectiveDpi, &x, &y)) && x > 0) {
        return static_cast<int>(x);
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

}  // namespace vx::engine
