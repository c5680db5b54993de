#pragma once
// Win32 implementation: long-path forms throughout, owner-only DACLs on what it creates, reparse
// points opened as themselves (never followed), FlushFileBuffers before a write-through move. A
// held folder reaches its entries by NtCreateFile relative to its own handle, one name at a time.

#include "platform/files/file_system.h"

namespace vx::platform {

class WindowsFileSystem final : public FileSystem {
 public:
  std::optional<PathKind> Query(const std::filesystem::path& path) override;
  HeldFolderResult HoldPrivateDirectory(const std::filesystem::path& path) override;
  std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) override;
  std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                             std::uint64_t maxBytes) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::filesystem::path& path) override;
  bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Remove(const std::filesystem::path& path) override;
  std::error_code LastError() const override;
};

}  // namespace vx::platform
