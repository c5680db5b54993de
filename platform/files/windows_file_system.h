#pragma once
// Win32 implementation: long-path forms throughout, owner-only DACLs on what it creates, reparse
// points opened as themselves (never followed), FlushFileBuffers before a write-through move.

#include "platform/files/file_system.h"

namespace vx::platform {

class WindowsFileSystem final : public FileSystem {
 public:
  std::optional<PathKind> Query(const std::filesystem::path& path) override;
  std::error_code EnsurePrivateDirectory(const std::filesystem::path& path) override;
  std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) override;
  std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                             std::uint64_t maxBytes) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::filesystem::path& path) override;
  bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Remove(const std::filesystem::path& path) override;
  bool RemoveFileIn(const std::filesystem::path& folder, std::string_view name) override;
  std::optional<std::vector<DirectoryEntry>> ListDirectory(
      const std::filesystem::path& folder) override;
  LogOpenResult CreateLogFile(const std::filesystem::path& path) override;
  std::error_code LastError() const override;
};

// Shared with the other services that keep private state on disk.
std::error_code EnsurePrivateDirectoryAt(const std::filesystem::path& path);

}  // namespace vx::platform
