#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/files/file_system.h"

namespace vx::host {

// Deletes all but the `keep` newest (by last write time) regular files of the folder whose names
// begin with `prefix`, compared byte for byte. Other files and folders are never touched; an
// entry that cannot be inspected is left alone, and a deletion that fails is ignored.
void PruneLogFiles(platform::FileSystem& files, const std::filesystem::path& folder,
                   std::size_t keep, std::string_view prefix);

}  // namespace vx::host
