#pragma once
// Local application data is $XDG_DATA_HOME, else ~/.local/share. The temporary folder is the
// user's runtime folder ($XDG_RUNTIME_DIR, else /run/user/<uid>) and only when it is a folder
// owned by this user and closed to everyone else: a shared /tmp name could be created first by
// another user. Both are named as they finally lie, links on the way followed.

#include <functional>
#include <optional>
#include <string>

#include "platform/shell_folders/shell_folders.h"

namespace vx::platform {

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

std::optional<std::string> ProcessEnvironment(const char* name);

class LinuxShellFolders final : public ShellFolders {
 public:
  explicit LinuxShellFolders(EnvironmentLookup environment = ProcessEnvironment,
                             std::filesystem::path runUserRoot = "/run/user");

  std::optional<std::filesystem::path> LocalAppDataFolder() override;
  std::optional<std::filesystem::path> TempFolder() override;
  std::optional<std::filesystem::path> ModuleFileName() override;
  // No Windows is installed here.
  std::optional<std::filesystem::path> WindowsFolder() override { return std::nullopt; }

 private:
  EnvironmentLookup environment_;
  std::filesystem::path runUserRoot_;
};

// True for an existing folder (not a link) owned by this user with no access for others.
bool IsPrivateFolder(const std::filesystem::path& path);

}  // namespace vx::platform
