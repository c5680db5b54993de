#pragma once
// POSIX implementation: owner-only modes, O_NOFOLLOW opens, fsync before and after rename.

#include "platform/files/file_system.h"

namespace vx::platform {

class LinuxFileSystem final : public FileSystem {
 public:
  std::optional<PathKind> Query(const std::filesystem::path& path) override;
  HeldFolderResult HoldPrivateDirectory(const std::filesystem::path& path) override;
  HeldFolderResult HoldPrivateDirectoryInUsersFolder(const std::filesystem::path& base,
                                                     std::string_view name) override;
  std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) override;
  std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                             std::uint64_t maxBytes) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::filesystem::path& path) override;
  bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Remove(const std::filesystem::path& path) override;
};

// Shared with the other emulations that keep private state on disk. A link on the way is followed
// only where it lies in a folder that nobody but root can change (a system's /home link, say) and
// the host is not root; the folder itself is never a link.
HeldFolderResult HoldPrivateDirectoryAt(const std::filesystem::path& path);
std::error_code EnsurePrivateDirectoryAt(const std::filesystem::path& path);

// A base folder of the user's own (the data home, the runtime folder) as it finally lies. The
// user lays these out: a link on the way (a data home kept on another disk) is theirs, followed
// here once, and what the program makes below is reached from there without following anything.
// The path as given when it cannot be resolved or leads to what is not the user's (the nearest
// folder that exists belongs to another user).
std::filesystem::path UsersFolderAsItLies(const std::filesystem::path& path);

}  // namespace vx::platform
