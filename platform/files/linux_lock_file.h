#pragma once
// The lock files the program keeps in its own private folders (the instance lock, the DNS rule's
// lock): opened without following a link and made when missing.

#include <filesystem>
#include <string>

#include "platform/posix/unique_fd.h"

namespace vx::platform {

// Opens the lock file at `path` for reading and writing, making it when missing. An entry there
// that is not a regular file was not made by the program: a link, socket, FIFO, device or empty
// folder is removed as itself (never what a link leads to) and the file made again. None when it
// cannot be had; `failure` then names the file, what is there and the system's reason.
UniqueFd OpenLockFile(const std::filesystem::path& path, std::string& failure);

}  // namespace vx::platform
