#pragma once
// The known folders FOLDERID_LocalAppData and FOLDERID_Windows (SHGetKnownFolderPath: the shell
// sizes the answer, so no path is cut at 260 characters), GetTempPathW, and GetModuleFileNameW
// into a buffer of 32768 characters.

#include "platform/shell_folders/shell_folders.h"

namespace vx::platform {

class WindowsShellFolders final : public ShellFolders {
 public:
  std::optional<std::filesystem::path> LocalAppDataFolder() override;
  // Only a folder (not a link) that this user's own account owns: C:\Windows\Temp, say, is
  // shared, and one of the Administrators is not the user's even to an elevated host.
  std::optional<std::filesystem::path> TempFolder() override;
  std::optional<std::filesystem::path> ModuleFileName() override;
  std::optional<std::filesystem::path> WindowsFolder() override;
};

}  // namespace vx::platform
