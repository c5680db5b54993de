#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core_host/host_platform.h"

namespace vx::host {

// A path as UTF-8 for a line, whichever C++ library builds it: what path::string() gives on
// Windows is the library's choice (UTF-8 with libstdc++, the ANSI code page with others).
std::string PathText(const std::filesystem::path& path);

// Says what kept a folder from being held, and why: "it is a link", "it exists but cannot be
// entered: Permission denied", ...
std::string FolderRefusalText(const platform::HeldFolderResult& refused);

// Carries the folder's path and FolderRefusalText.
class DataFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user's local application data folder + "Veltrix", or, when that folder cannot be looked
// up or does not exist, the user's temporary folder + "Veltrix": created owner-only, checked
// (ours, private, no link on the way) and held, so that everything below it is reached from the
// folder checked. The host may run elevated: it makes the folder only inside one the user's own
// account owns, where the user could have made it, and otherwise makes and changes nothing.
// Throws DataFolderError.
std::shared_ptr<platform::HeldFolder> OpenDataFolder(const HostPlatform& platform);

}  // namespace vx::host
