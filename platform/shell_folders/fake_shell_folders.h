/*
 * Shell folders whose answers are set directly through public fields, for callers that need chosen
 * paths.
 */
#pragma once

#include "platform/shell_folders/shell_folders.h"

namespace vx::platform {

class FakeShellFolders final : public ShellFolders {
 public:
  // Each field starts empty, so a folder that was not set reads as one that cannot be found.
  std::optional<std::filesystem::path> localAppData;
  std::optional<std::filesystem::path> temp;
  std::optional<std::filesystem::path> module;
  std::optional<std::filesystem::path> windows;

  std::optional<std::filesystem::path> LocalAppDataFolder() override { return localAppData; }
  std::optional<std::filesystem::path> TempFolder() override { return temp; }
  std::optional<std::filesystem::path> ModuleFileName() override { return module; }
  std::optional<std::filesystem::path> WindowsFolder() override { return windows; }
};

}  // namespace vx::platform
