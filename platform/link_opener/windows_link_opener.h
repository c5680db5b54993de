#pragma once
// An elevated process opens links through the shell's own process: the desktop's shell view
// (IShellWindows::FindWindowSW with SWC_DESKTOP) hands out IShellDispatch2, whose ShellExecute
// runs inside Explorer with the user's unelevated token. When that route is not there, an
// elevated process opens nothing rather than start a browser with administrator rights; a process
// that is not elevated opens the link itself (ShellExecuteW).

#include <functional>
#include <string>

#include "platform/link_opener/link_opener.h"

namespace vx::platform {

class WindowsLinkOpener final : public LinkOpener {
 public:
  struct Routes {
    std::function<bool()> isElevated = ProcessIsElevated;
    std::function<LinkOpenResult(const std::wstring&)> throughShell = OpenThroughShell;
    std::function<LinkOpenResult(const std::wstring&)> direct = OpenDirectly;
  };

  WindowsLinkOpener();
  explicit WindowsLinkOpener(Routes routes);
  LinkOpenResult OpenLink(const std::string& link) override;

  // TokenElevation of this process; an unreadable token counts as elevated.
  static bool ProcessIsElevated();
  // Unavailable when the shell's desktop view cannot be reached.
  static LinkOpenResult OpenThroughShell(const std::wstring& link);
  static LinkOpenResult OpenDirectly(const std::wstring& link);

 private:
  Routes routes_;
};

}  // namespace vx::platform
