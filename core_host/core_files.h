#pragma once
// The core program and the adapter library ship in a "bin" folder beside the executable, or
// beside it directly. The host only checks that they exist.

#include <filesystem>
#include <string_view>

#include "core_host/host_platform.h"

namespace vx::host {

inline constexpr std::string_view kCoreProgram = "sing-box.exe";
inline constexpr std::string_view kAdapterLibrary = "wintun.dll";

// The executable's folder + "bin" + name when something exists there, else the executable's
// folder + name (returned also when nothing exists there). The executable's path may be of any
// length.
std::filesystem::path ResolveCoreFile(const HostPlatform& platform, std::string_view name);
// Anything at the path, a link included; a path that cannot be inspected counts as missing.
bool CoreFileExists(const HostPlatform& platform, const std::filesystem::path& path);

}  // namespace vx::host
