#pragma once
// How an application draws into the engine's view on Windows. The view is a child window that the
// application subclasses: the view asks for a frame with kDrawFrameMessage; the application
// renders it, keeps it for WM_PAINT and tells the view with PresentFrame that it is on the screen.
// Messages the application does not handle go on to the view's own procedure; the view's user
// data (GWLP_USERDATA) is the engine's.

#include <windows.h>

namespace vx::engine {

inline constexpr UINT kDrawFrameMessage = WM_USER + 0x21;
inline constexpr UINT kFramePresentedMessage = WM_USER + 0x22;

// Any thread of the process.
inline void PresentFrame(HWND view) { ::PostMessageW(view, kFramePresentedMessage, 0, 0); }

}  // namespace vx::engine
