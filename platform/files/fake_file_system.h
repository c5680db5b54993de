#pragma once
// Test double: passes every call to a real file system under a test folder and fails the
// operations a test arms, so each failure path of a caller can be reached.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files/file_system.h"

namespace vx::platform {

enum class FileOperation {
  Query,
  EnsurePrivateDirectory,
  FileSize,
  ReadRegularFile,
  CreateNewFile,
  Write,
  Flush,
  MoveReplace,
  ListDirectory,
  CreateLogFile,
  // A log write, refused as a full disk refuses it.
  WriteLog,
  Remove,
  RemoveFile,
};

class FakeFileSystem final : public FileSystem {
 public:
  explicit FakeFileSystem(FileSystem& real) : real_(real) {}

  // Fails the operation for every path that contains `pathPart` (any path when empty); with
  // `times`, only that many calls and then heals.
  void Fail(FileOperation operation, std::string pathPart = {}, std::optional<int> times = {});
  void Heal(FileOperation operation);
  int Calls(FileOperation operation) const;
  // What an armed EnsurePrivateDirectory answers (CannotCreate, permission denied, unless set).
  void SetFolderRefusal(FolderRefusal refusal, std::error_code error);
  // Called after every operation, also of the folders held through here, with the path it
  // reached; a test puts another program's moves there.
  void AfterEach(std::function<void(FileOperation, const std::filesystem::path&)> hook);

  std::optional<PathKind> Query(const std::filesystem::path& path) override;
  HeldFolderResult HoldPrivateDirectory(const std::filesystem::path& path) override;
  // Armed as EnsurePrivateDirectory, for the folder inside `base`.
  HeldFolderResult HoldPrivateDirectoryInUsersFolder(const std::filesystem::path& base,
                                                     std::string_view name) override;
  std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) override;
  std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                             std::uint64_t maxBytes) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::filesystem::path& path) override;
  bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  bool Remove(const std::filesystem::path& path) override;
  // An armed failure reads as a full disk.
  std::error_code LastError() const override;
  // Whether the latest call met an armed failure.
  bool ArmedFailureMet() const { return armedFailure_; }

  // Whether the armed failure hits this call; counts the call either way.
  bool Fails(FileOperation operation, const std::filesystem::path& path = {});
  // An armed EnsurePrivateDirectory's answer for the path.
  HeldFolderResult FolderRefused(const std::filesystem::path& path) const;
  // Runs the AfterEach hook.
  void After(FileOperation operation, const std::filesystem::path& path);

 private:
  FileSystem& real_;
  mutable std::mutex mutex_;
  struct Armed {
    std::string pathPart;
    std::optional<int> times;
  };
  std::map<FileOperation, Armed> failing_;
  std::map<FileOperation, int> calls_;
  FolderRefusal refusal_ = FolderRefusal::CannotCreate;
  std::error_code refusalError_ = std::make_error_code(std::errc::permission_denied);
  std::function<void(FileOperation, const std::filesystem::path&)> after_;
  std::atomic<bool> armedFailure_{false};  // the latest call met an armed failure
};

}  // namespace vx::platform
