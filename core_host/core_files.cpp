/*
 * Picks between two places for a shipped file by asking the file system.
 */
#include "core_host/core_files.h"

namespace vx::host {

bool CoreFileExists(const HostPlatform& platform, const std::filesystem::path& path) {
  auto kind = platform.files.Query(path);
  return kind && *kind != platform::PathKind::Missing;
}

std::filesystem::path ResolveCoreFile(const HostPlatform& platform, std::string_view name) {
  // An unknown module name leaves the folder empty, so the candidates become relative:
  // bin/wintun.dll, then wintun.dll.
  const std::filesystem::path folder =
      platform.shellFolders.ModuleFileName().value_or(std::filesystem::path()).parent_path();
  std::filesystem::path candidate = folder / "bin" / name;
  if (!CoreFileExists(platform, candidate)) candidate = folder / name;
  return candidate;
}

}  // namespace vx::host
