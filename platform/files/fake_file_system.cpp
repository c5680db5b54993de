#include "platform/files/fake_file_system.h"

namespace vx::platform {
namespace {

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableFile> real, FakeFileSystem& owner)
      : real_(std::move(real)), owner_(owner) {}
  bool Write(std::string_view bytes) override {
    if (owner_.Fails(FileOperation::Write)) {
      // A torn write: part of the bytes reach the file before the failure.
      real_->Write(bytes.substr(0, bytes.size() / 2));
      return false;
    }
    return real_->Write(bytes);
  }
  bool Flush() override { return !owner_.Fails(FileOperation::Flush) && real_->Flush(); }
  bool Close() override { return real_->Close(); }

 private:
  std::unique_ptr<WritableFile> real_;
  FakeFileSystem& owner_;
};

// A full disk takes nothing of a write.
class FaultyLogFile final : public LogFile {
 public:
  FaultyLogFile(std::unique_ptr<LogFile> real, std::filesystem::path path, FakeFileSystem& owner)
      : real_(std::move(real)), path_(std::move(path)), owner_(owner) {}
  std::error_code Write(std::string_view text) override {
    if (owner_.Fails(FileOperation::WriteLog, path_)) {
      return std::make_error_code(std::errc::no_space_on_device);
    }
    return real_->Write(text);
  }

 private:
  std::unique_ptr<LogFile> real_;
  const std::filesystem::path path_;
  FakeFileSystem& owner_;
};

}  // namespace

void FakeFileSystem::Fail(FileOperation operation, std::string pathPart, std::optional<int> times) {
  std::lock_guard lock(mutex_);
  failing_[operation] = Armed{std::move(pathPart), times};
}

void FakeFileSystem::Heal(FileOperation operation) {
  std::lock_guard lock(mutex_);
  failing_.erase(operation);
}

int FakeFileSystem::Calls(FileOperation operation) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

bool FakeFileSystem::Fails(FileOperation operation, const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  ++calls_[operation];
  auto it = failing_.find(operation);
  if (it == failing_.end() || path.string().find(it->second.pathPart) == std::string::npos) {
    armedFailure_ = false;
    return false;
  }
  if (it->second.times && --*it->second.times <= 0) failing_.erase(it);
  armedFailure_ = true;
  return true;
}

std::error_code FakeFileSystem::LastError() const {
  if (armedFailure_) return std::make_error_code(std::errc::no_space_on_device);
  return real_.LastError();
}

std::optional<PathKind> FakeFileSystem::Query(const std::filesystem::path& path) {
  if (Fails(FileOperation::Query, path)) return std::nullopt;
  return real_.Query(path);
}

std::error_code FakeFileSystem::EnsurePrivateDirectory(const std::filesystem::path& path) {
  if (Fails(FileOperation::EnsurePrivateDirectory, path)) {
    return std::make_error_code(std::errc::permission_denied);
  }
  return real_.EnsurePrivateDirectory(path);
}

std::optional<std::uint64_t> FakeFileSystem::FileSize(const std::filesystem::path& path) {
  if (Fails(FileOperation::FileSize, path)) return std::nullopt;
  return real_.FileSize(path);
}

std::optional<std::string> FakeFileSystem::ReadRegularFile(const std::filesystem::path& path,
                                                           std::uint64_t maxBytes) {
  if (Fails(FileOperation::ReadRegularFile, path)) return std::nullopt;
  return real_.ReadRegularFile(path, maxBytes);
}

std::unique_ptr<WritableFile> FakeFileSystem::CreateNewFile(const std::filesystem::path& path) {
  if (Fails(FileOperation::CreateNewFile, path)) return nullptr;
  auto real = real_.CreateNewFile(path);
  if (!real) return nullptr;
  return std::make_unique<FaultyWritableFile>(std::move(real), *this);
}

bool FakeFileSystem::MoveReplace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  if (Fails(FileOperation::MoveReplace, to)) return false;
  return real_.MoveReplace(from, to);
}

bool FakeFileSystem::Remove(const std::filesystem::path& path) { return real_.Remove(path); }

bool FakeFileSystem::RemoveFileIn(const std::filesystem::path& folder, std::string_view name) {
  return real_.RemoveFileIn(folder, name);
}

std::optional<std::vector<DirectoryEntry>> FakeFileSystem::ListDirectory(
    const std::filesystem::path& folder) {
  if (Fails(FileOperation::ListDirectory, folder)) return std::nullopt;
  return real_.ListDirectory(folder);
}

LogOpenResult FakeFileSystem::CreateLogFile(const std::filesystem::path& path) {
  if (Fails(FileOperation::CreateLogFile, path)) return {LogOpenStatus::Failed, nullptr};
  LogOpenResult opened = real_.CreateLogFile(path);
  if (opened.file)
    opened.file = std::make_unique<FaultyLogFile>(std::move(opened.file), path, *this);
  return opened;
}

}  // namespace vx::platform
