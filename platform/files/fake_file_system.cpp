/*
 * Wraps a real file system so that tests can make chosen operations fail, count calls and step in
 * after an operation. Each wrapped call first asks Fails, which counts it and decides whether an
 * armed failure applies; only otherwise does the real call run. Files and held folders opened here
 * are wrapped too and refer back to the same FakeFileSystem, which must therefore outlive them.
 * The hook set by AfterEach follows the operations of held folders and the two calls that hold a
 * folder by path, not the other calls that take a path.
 */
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
  // An armed failure skips the real flush, so the bytes may or may not have reached the disk, as
  // after a true failure.
  bool Flush() override { return !owner_.Fails(FileOperation::Flush) && real_->Flush(); }
  // Closing has no armed failure of its own and goes straight to the real file.
  bool Close() override { return real_->Close(); }

 private:
  std::unique_ptr<WritableFile> real_;
  FakeFileSystem& owner_;
};

// A full disk takes nothing of a write.
class FaultyLogFile final : public LogFile {
 public:
  // The path is kept so that a failure can be armed for one log among several.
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

// The operations of a held folder, failed and followed by the hook as the file system's own.
class FaultyHeldFolder final : public HeldFolder {
 public:
  // The base class is initialized before the members, so real->Path() is read while the pointer
  // has not yet been moved from.
  FaultyHeldFolder(std::shared_ptr<HeldFolder> real, FakeFileSystem& owner)
      : HeldFolder(real->Path()), real_(std::move(real)), owner_(owner) {}

  HeldFolderResult HoldPrivateFolder(std::string_view name) override {
    const auto path = At(name);
    // Written out instead of using Step, because a refusal must carry the reason and error set on
    // the owner, and a folder that was opened must be wrapped.
    HeldFolderResult held = owner_.Fails(FileOperation::EnsurePrivateDirectory, path)
                                ? owner_.FolderRefused(path)
                                : Wrap(real_->HoldPrivateFolder(name), owner_);
    owner_.After(FileOperation::EnsurePrivateDirectory, path);
    return held;
  }
  // No step of its own: a test moves things before it, never between it and the launch.
  PathLead PathLeadsHere() override { return real_->PathLeadsHere(); }
  std::optional<PathKind> Query(std::string_view name) override {
    return Step(FileOperation::Query, name, std::optional<PathKind>(),
                [&] { return real_->Query(name); });
  }
  std::optional<std::uint64_t> FileSize(std::string_view name) override {
    return Step(FileOperation::FileSize, name, std::optional<std::uint64_t>(),
                [&] { return real_->FileSize(name); });
  }
  std::optional<std::string> ReadRegularFile(std::string_view name,
                                             std::uint64_t maxBytes) override {
    return Step(FileOperation::ReadRegularFile, name, std::optional<std::string>(),
                [&] { return real_->ReadRegularFile(name, maxBytes); });
  }
  std::unique_ptr<WritableFile> CreateNewFile(std::string_view name) override {
    return Create(name, [&] { return real_->CreateNewFile(name); });
  }
  std::unique_ptr<WritableFile> CreateFileRemovedOnClose(std::string_view name) override {
    return Create(name, [&] { return real_->CreateFileRemovedOnClose(name); });
  }
  // Both ways of creating a file count and fail as CreateNewFile, so a test cannot arm them
  // separately. A null from the real folder is passed on unwrapped.
  template <class Make>
  std::unique_ptr<WritableFile> Create(std::string_view name, Make make) {
    return Step(FileOperation::CreateNewFile, name, std::unique_ptr<WritableFile>(),
                [&]() -> std::unique_ptr<WritableFile> {
                  auto real = make();
                  if (!real) return nullptr;
                  return std::make_unique<FaultyWritableFile>(std::move(real), owner_);
                });
  }
  bool MoveReplace(std::string_view from, std::string_view to) override {
    // Failures are matched against the target name, not the source: to fail a replacement of "a"
    // by "a.tmp", arm it with a part of the path of "a".
    return Step(FileOperation::MoveReplace, to, false,
                [&] { return real_->MoveReplace(from, to); });
  }
  bool Remove(std::string_view name) override {
    return Step(FileOperation::Remove, name, false, [&] { return real_->Remove(name); });
  }
  bool RemoveFile(std::string_view name) override {
    return Step(FileOperation::RemoveFile, name, false, [&] { return real_->RemoveFile(name); });
  }
  std::optional<std::vector<DirectoryEntry>> List() override {
    // Listing concerns the folder itself, so its own path is matched and given to the hook, not
    // that of an entry.
    const bool fails = owner_.Fails(FileOperation::ListDirectory, Path());
    auto entries = fails ? std::nullopt : real_->List();
    owner_.After(FileOperation::ListDirectory, Path());
    return entries;
  }
  LogOpenResult CreateLogFile(std::string_view name) override {
    const auto path = At(name);
    // An armed failure returns a default LogOpenResult without a file. The lambda can capture path
    // by reference because Step runs it before returning.
    return Step(FileOperation::CreateLogFile, name, LogOpenResult{}, [&] {
      LogOpenResult opened = real_->CreateLogFile(name);
      if (opened.file) {
        opened.file = std::make_unique<FaultyLogFile>(std::move(opened.file), path, owner_);
      }
      return opened;
    });
  }

  // An armed failure never reached the real folder, whose last error would belong to some earlier
  // call, so the owner answers for it.
  std::error_code LastError() const override {
    return owner_.ArmedFailureMet() ? owner_.LastError() : real_->LastError();
  }

  // Wrapping each folder that is handed out carries the failures and the hook down to any depth. A
  // result without a folder keeps its refusal unchanged.
  static HeldFolderResult Wrap(HeldFolderResult held, FakeFileSystem& owner) {
    if (held.folder) held.folder = std::make_shared<FaultyHeldFolder>(held.folder, owner);
    return held;
  }

 private:
  std::filesystem::path At(std::string_view name) const { return Path() / std::string(name); }

  // Runs in a fixed order: count the call and check for a failure, do the real work unless it
  // fails, then call the hook. The hook runs after failures too, and cannot change the result
  // already taken.
  template <typename Result, typename Real>
  Result Step(FileOperation operation, std::string_view name, Result failed, Real real) {
    const auto path = At(name);
    Result result = owner_.Fails(operation, path) ? std::move(failed) : real();
    owner_.After(operation, path);
    return result;
  }

  std::shared_ptr<HeldFolder> real_;
  FakeFileSystem& owner_;
};

}  // namespace

// Each operation holds one armed failure, so arming it again replaces the former path part and
// count. An empty path part matches every path; without a count the failure lasts until Heal.
void FakeFileSystem::Fail(FileOperation operation, std::string pathPart, std::optional<int> times) {
  std::lock_guard lock(mutex_);
  failing_[operation] = Armed{std::move(pathPart), times};
}

void FakeFileSystem::Heal(FileOperation operation) {
  std::lock_guard lock(mutex_);
  failing_.erase(operation);
}

// Includes the calls that were made to fail, and gives 0 for an operation never called.
int FakeFileSystem::Calls(FileOperation operation) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

// Every call is counted, whether or not it fails. It also records whether this latest call met an
// armed failure, so a later operation that passes, of whatever kind, clears the mark that
// LastError goes by.
bool FakeFileSystem::Fails(FileOperation operation, const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  ++calls_[operation];
  auto it = failing_.find(operation);
  if (it == failing_.end() || path.string().find(it->second.pathPart) == std::string::npos) {
    armedFailure_ = false;
    return false;
  }
  // Armed with a count of 2, the first match lowers it to 1 and the second to 0, which removes the
  // entry: both calls fail and the third passes. Calls whose path does not match use up nothing.
  if (it->second.times && --*it->second.times <= 0) failing_.erase(it);
  armedFailure_ = true;
  return true;
}

std::error_code FakeFileSystem::LastError() const {
  // Armed failures all look like a full disk here; the error set for a refused folder travels in
  // its own result instead.
  if (armedFailure_) return std::make_error_code(std::errc::no_space_on_device);
  return real_.LastError();
}

std::optional<PathKind> FakeFileSystem::Query(const std::filesystem::path& path) {
  if (Fails(FileOperation::Query, path)) return std::nullopt;
  return real_.Query(path);
}

// Sets only what a refusal will say. It takes effect once a failure of EnsurePrivateDirectory is
// armed and met.
void FakeFileSystem::SetFolderRefusal(FolderRefusal refusal, std::error_code error) {
  std::lock_guard lock(mutex_);
  refusal_ = refusal;
  refusalError_ = error;
}

void FakeFileSystem::AfterEach(
    std::function<void(FileOperation, const std::filesystem::path&)> hook) {
  std::lock_guard lock(mutex_);
  after_ = std::move(hook);
}

HeldFolderResult FakeFileSystem::FolderRefused(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  return {nullptr, refusal_, refusalError_, path};
}

void FakeFileSystem::After(FileOperation operation, const std::filesystem::path& path) {
  std::function<void(FileOperation, const std::filesystem::path&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The hook is copied under the lock and called after its release, so it may itself use this
    // file system; holding the mutex during the call would deadlock as soon as the hook reached
    // Fails.
    hook = after_;
  }
  if (hook) hook(operation, path);
}

HeldFolderResult FakeFileSystem::HoldPrivateDirectory(const std::filesystem::path& path) {
  HeldFolderResult held = Fails(FileOperation::EnsurePrivateDirectory, path)
                              ? FolderRefused(path)
                              : FaultyHeldFolder::Wrap(real_.HoldPrivateDirectory(path), *this);
  After(FileOperation::EnsurePrivateDirectory, path);
  return held;
}

HeldFolderResult FakeFileSystem::HoldPrivateDirectoryInUsersFolder(
    const std::filesystem::path& base, std::string_view name) {
  // The joined path is what failures are matched against and what the hook receives, so a test can
  // arm either the base or the name.
  const std::filesystem::path path = base / std::string(name);
  HeldFolderResult held =
      Fails(FileOperation::EnsurePrivateDirectory, path)
          ? FolderRefused(path)
          : FaultyHeldFolder::Wrap(real_.HoldPrivateDirectoryInUsersFolder(base, name), *this);
  After(FileOperation::EnsurePrivateDirectory, path);
  return held;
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
  // The real call can fail by itself; that null is returned as it is, and LastError then gives the
  // real reason.
  auto real = real_.CreateNewFile(path);
  if (!real) return nullptr;
  return std::make_unique<FaultyWritableFile>(std::move(real), *this);
}

bool FakeFileSystem::MoveReplace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  // As in a held folder, the target path decides whether an armed failure applies; when it does,
  // neither file is touched.
  if (Fails(FileOperation::MoveReplace, to)) return false;
  return real_.MoveReplace(from, to);
}

bool FakeFileSystem::Remove(const std::filesystem::path& path) {
  if (Fails(FileOperation::Remove, path)) return false;
  return real_.Remove(path);
}

}  // namespace vx::platform
