#pragma once
// Win32 implementation: long-path forms throughout, owner-only DACLs on what it creates, reparse
// points opened as themselves (never followed), FlushFileBuffers before a write-through move. A
// held folder reaches its entries by NtCreateFile relative to its own handle, one name at a time.

#include <functional>

#include "platform/files/file_system.h"

namespace vx::platform {

// The owner of the object behind an open handle, as a SID text; empty when it cannot be read.
using OwnerLookup = std::function<std::optional<std::wstring>(void* object)>;

class WindowsFileSystem final : public FileSystem {
 public:
  // `owner` is GetSecurityInfo's answer but in tests: under Wine every file is the user's.
  explicit WindowsFileSystem(OwnerLookup owner = {});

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
  std::error_code LastError() const override;

 private:
  OwnerLookup owner_;
};

}  // namespace vx::platform
