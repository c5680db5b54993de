#pragma once

#include <filesystem>

#include "core_host/host_platform.h"

namespace vx::host {

// The user's local application data folder + "Veltrix", created owner-only and checked (ours,
// not a link) at every call. When that folder cannot be looked up: the user's private temporary
// folder + "Veltrix", left for the writers to create. Fails with a std::filesystem error naming
// "create_directories" or "temp_directory_path".
std::filesystem::path AppDataDirectory(const HostPlatform& platform);

}  // namespace vx::host
