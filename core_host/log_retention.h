#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_system.h"

namespace vx::host {

// Deletes all but the `keep` newest (by last write time) regular files of the held folder whose
// names begin with `prefix`, compared byte for byte. Other files and folders are never touched; an
// entry that cannot be inspected is left alone. Answers the names it could not delete.
std::vector<std::string> PruneLogFiles(platform::HeldFolder& folder, std::size_t keep,
                                       std::string_view prefix);

}  // namespace vx::host
