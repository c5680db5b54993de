#include "core_host/data_folder.h"

namespace vx::host {

std::filesystem::path AppDataDirectory(const HostPlatform& platform) {
  if (auto localAppData = platform.shellFolders.LocalAppDataFolder()) {
    std::filesystem::path folder = *localAppData / "Veltrix";
    if (std::error_code error = platform.files.EnsurePrivateDirectory(folder)) {
      throw std::filesystem::filesystem_error("create_directories", folder, error);
    }
    return folder;
  }
  auto temp = platform.shellFolders.TempFolder();
  if (!temp) {
    throw std::filesystem::filesystem_error(
        "temp_directory_path", std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return *temp / "Veltrix";
}

}  // namespace vx::host
