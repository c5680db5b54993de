#pragma once
// The Windows instance rules: the named mutex of the logon session, the main window found by its
// title among the top-level windows of the same executable, the ready mark as a window property,
// the link handed over by WM_COPYDATA (identifier 1026) and the window raised by the later launch
// itself.
//
// The running instance takes a link only from a process of the same user running the same
// executable image: the later launch names itself by a message-only window of its own in the
// message's word parameter, and the running instance checks that window's process.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/instance/single_instance.h"

namespace vx::platform {

inline constexpr std::uintptr_t kCopyDataHandOverId = 1026;

class WindowsSingleInstance final : public SingleInstance {
 public:
  struct Names {
    std::wstring mutex = L"Local\\Veltrix.Desktop.v1";
    std::wstring windowTitle = L"VXVPN";
    std::wstring readyProperty = L"Veltrix.AppLinksReady.v1";
  };

  WindowsSingleInstance();
  explicit WindowsSingleInstance(Names names);
  ~WindowsSingleInstance() override;

  InstanceRole Acquire() override;
  // Window thread: `window` is the main window; its messages pass through this object first.
  bool MarkReady(std::uintptr_t window, InstanceReceiver* receiver) override;
  void ClearReady() override;
  ReadyWait WaitForReady(std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                         const std::function<bool()>& stopRequested) override;
  bool HandOver(const std::string& link) override;
  bool BringToFront() override;

  // The main window of another running instance of this executable, or null.
  HWND FindRunningInstanceWindow() const;
  // Whether the window belongs to a process of this user that runs this executable image.
  static bool IsOwnPeerWindow(HWND window);

 private:
  static LRESULT CALLBACK ReceiverProc(HWND window, UINT message, WPARAM word, LPARAM data);

  Names names_;
  HANDLE mutex_ = nullptr;
  HWND ready_ = nullptr;  // primary: the marked main window
  InstanceReceiver* receiver_ = nullptr;
  HWND found_ = nullptr;  // secondary: the running instance's window
};

// The executable image of this process (GetModuleFileNameW, 32768 characters); empty when the
// path does not fit.
std::optional<std::wstring> OwnImagePath();

}  // namespace vx::platform
