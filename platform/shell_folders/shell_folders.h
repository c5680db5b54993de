#pragma once
// Shell known folders (SHGetKnownFolderPath), the temporary folder (GetTempPathW) and the module path
// (GetModuleFileNameW).

#include <filesystem>
#include <optional>

namespace vx::platform {

class ShellFolders {
 public:
  virtual ~ShellFolders() = default;
  // The user's local application data folder; empty when it cannot be looked up.
  virtual std::optional<std::filesystem::path> LocalAppDataFolder() = 0;
  // The user's temporary folder; empty when there is none this user alone controls.
  virtual std::optional<std::filesystem::path> TempFolder() = 0;
  // Full path of the running executable.
  virtual std::optional<std::filesystem::path> ModuleFileName() = 0;
  // The folder Windows is installed in ("C:\Windows"); empty when there is none.
  virtual std::optional<std::filesystem::path> WindowsFolder() = 0;
};

}  // namespace vx::platform
