#include "platform/files/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <iterator>
#include <utility>

#include "bounded_input/bounded_file.h"

namespace vx::platform {
namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A rename is durable only once the folder that holds the new name is synced.
bool SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Through the one open that never waits: a FIFO put in a file's place is refused at once, as is a
// link, a socket or a device.
std::optional<std::string> ReadWhole(OutsideFile opened, std::uint64_t maxBytes) {
  BoundedFile read = readBoundedFile(opened, maxBytes);
  if (read.status != BoundedFile::Status::read) return std::nullopt;
  return std::move(read.bytes);
}

class LinuxWritableFile final : public WritableFile {
 public:
  explicit LinuxWritableFile(int fd) : fd_(fd) {}
  ~LinuxWritableFile() override { Close(); }
  bool Write(std::string_view bytes) override { return fd_ >= 0 && !WriteAll(fd_, bytes); }
  bool Flush() override { return fd_ >= 0 && ::fsync(fd_) == 0; }
  bool Close() override {
    if (fd_ < 0) return true;
    bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }

 private:
  int fd_;
};

// Removed by its name when closed: the folder is the caller's own, and no other user may write in it.
class LinuxRemovedOnCloseFile final : public WritableFile {
 public:
  LinuxRemovedOnCloseFile(std::unique_ptr<WritableFile> file, int folder, std::string name)
      : file_(std::move(file)), folder_(folder), name_(std::move(name)) {}
  ~LinuxRemovedOnCloseFile() override { Close(); }
  bool Write(std::string_view bytes) override { return file_->Write(bytes); }
  bool Flush() override { return file_->Flush(); }
  bool Close() override {
    if (folder_ < 0) return true;
    const bool closed = file_->Close();
    ::unlinkat(folder_, name_.c_str(), 0);
    ::close(folder_);
    folder_ = -1;
    return closed;
  }

 private:
  std::unique_ptr<WritableFile> file_;
  int folder_;
  std::string name_;
};

class LinuxLogFile final : public LogFile {
 public:
  explicit LinuxLogFile(int fd) : fd_(fd) {}
  ~LinuxLogFile() override { ::close(fd_); }
  std::error_code Write(std::string_view text) override {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return WriteAll(fd_, out);
  }

 private:
  int fd_;
};

std::int64_t WriteTime(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

PathKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISLNK(st.st_mode)) return PathKind::Symlink;
  return PathKind::Other;
}

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

HeldFolderResult Refused(FolderRefusal refusal, std::error_code error,
                         const std::filesystem::path& at) {
  return {nullptr, refusal, error, at};
}

HeldFolderResult RefusedNow(FolderRefusal refusal, const std::filesystem::path& at) {
  return Refused(refusal, LastError(), at);
}

// Only root can put a link into a folder that root owns and nobody else may write, so no program
// of a host that is not root itself can have put it there.
bool NoProgramOfOursChanges(int folder) {
  struct stat st {};
  return ::geteuid() != 0 && ::fstat(folder, &st) == 0 && st.st_uid == 0 && (st.st_mode & 022) == 0;
}

class LinuxHeldFolder final : public HeldFolder {
 public:
  LinuxHeldFolder(UniqueFd fd, std::filesystem::path path)
      : HeldFolder(std::move(path)), fd_(std::move(fd)) {}

  HeldFolderResult HoldPrivateFolder(std::string_view name) override;

  PathLead PathLeadsHere() override {
    // A child is given it as its working folder: chdir takes at most PATH_MAX - 1 bytes.
    if (Path().native().size() >= PATH_MAX) return PathLead::TooLong;
    struct stat there {};
    struct stat here {};
    if (::stat(Path().c_str(), &there) != 0) {
      return errno == ENAMETOOLONG ? PathLead::TooLong : PathLead::Elsewhere;
    }
    return ::fstat(fd_.get(), &here) == 0 && there.st_dev == here.st_dev &&
                   there.st_ino == here.st_ino
               ? PathLead::Here
               : PathLead::Elsewhere;
  }

  std::optional<PathKind> Query(std::string_view name) override {
    if (!IsPlainEntryName(name)) return std::nullopt;
    struct stat st {};
    if (::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return PathKind::Missing;
      return std::nullopt;
    }
    return KindOf(st);
  }

  std::optional<std::uint64_t> FileSize(std::string_view name) override {
    struct stat st {};
    if (!IsPlainEntryName(name) ||
        ::fstatat(fd_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::nullopt;
    }
    return static_cast<std::uint64_t>(st.st_size);
  }

  std::optional<std::string> ReadRegularFile(std::string_view name,
                                             std::uint64_t maxBytes) override {
    if (!IsPlainEntryName(name)) return std::nullopt;
    return ReadWhole(OutsideFile::openAt(fd_.get(), std::string(name), OutsideFile::Links::refuse),
                     maxBytes);
  }

  std::unique_ptr<WritableFile> CreateNewFile(std::string_view name) override {
    if (!IsPlainEntryName(name)) return nullptr;
    const std::string entry(name);
    struct stat st {};
    if (::fstatat(fd_.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode)) {
      ::unlinkat(fd_.get(), entry.c_str(), 0);
    }
    const int fd = ::openat(fd_.get(), entry.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxWritableFile>(fd);
  }

  std::unique_ptr<WritableFile> CreateFileRemovedOnClose(std::string_view name) override {
    std::unique_ptr<WritableFile> file = CreateNewFile(name);
    if (!file) return nullptr;
    const int folder = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (folder < 0) return nullptr;
    return std::make_unique<LinuxRemovedOnCloseFile>(std::move(file), folder, std::string(name));
  }

  bool MoveReplace(std::string_view from, std::string_view to) override {
    if (!IsPlainEntryName(from) || !IsPlainEntryName(to)) return false;
    if (::renameat(fd_.get(), std::string(from).c_str(), fd_.get(), std::string(to).c_str()) != 0) {
      return false;
    }
    return ::fsync(fd_.get()) == 0;
  }

  bool Remove(std::string_view name) override {
    if (!IsPlainEntryName(name)) return false;
    const std::string entry(name);
    if (::unlinkat(fd_.get(), entry.c_str(), 0) == 0) return true;
    return errno == EISDIR && ::unlinkat(fd_.get(), entry.c_str(), AT_REMOVEDIR) == 0;
  }

  bool RemoveFile(std::string_view name) override {
    if (!IsPlainEntryName(name)) return false;
    const std::string entry(name);
    struct stat st {};
    return ::fstatat(fd_.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && ::unlinkat(fd_.get(), entry.c_str(), 0) == 0;
  }

  std::optional<std::vector<DirectoryEntry>> List() override {
    // A fresh descriptor of the same folder: the listing has a position of its own.
    const int own = ::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return std::nullopt;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
      ::close(own);
      return std::nullopt;
    }
    std::vector<DirectoryEntry> entries;
    while (dirent* item = ::readdir(dir)) {
      std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      DirectoryEntry entry{name, false, std::nullopt};
      struct stat st {};
      if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isRegularFile = S_ISREG(st.st_mode);
        entry.lastWriteTime = WriteTime(st);
      }
      entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
  }

  LogOpenResult CreateLogFile(std::string_view name) override {
    if (!IsPlainEntryName(name)) return {};
    const int fd = ::openat(fd_.get(), std::string(name).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
    if (fd < 0) {
      return {errno == EEXIST ? LogOpenStatus::AlreadyExists : LogOpenStatus::Failed, nullptr};
    }
    return {LogOpenStatus::Opened, std::make_unique<LinuxLogFile>(fd)};
  }

 private:
  UniqueFd fd_;
};

// One step below `parent`: `name` made when missing and opened as a folder without following a
// link. `followSystemLinks` lets a link through where only root could have put it.
HeldFolderResult StepInto(int parent, const std::string& name, const std::filesystem::path& at,
                          bool followSystemLinks, UniqueFd& out) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    const std::error_code failure = LastError();
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Refused(FolderRefusal::CannotCreate, failure, at);
    }
  }
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Told by the open itself: what is there may change again before a second look.
    const std::error_code failure = LastError();
    struct stat st {};
    if (failure.value() == ENOTDIR &&
        ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
        !S_ISDIR(st.st_mode)) {
      return Refused(FolderRefusal::NotAFolder, failure, at);
    }
    if (failure.value() != ELOOP && failure.value() != ENOTDIR)
      return Refused(FolderRefusal::CannotEnter, failure, at);
    if (!followSystemLinks || !NoProgramOfOursChanges(parent)) {
      return Refused(FolderRefusal::Link, failure, at);
    }
    fd = UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return RefusedNow(FolderRefusal::CannotEnter, at);
  }
  out = std::move(fd);
  return {};
}

// The last step's own checks: a folder of this user that nobody else may enter.
HeldFolderResult CheckAndHold(UniqueFd fd, const std::filesystem::path& path) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return RefusedNow(FolderRefusal::CannotEnter, path);
  if (!S_ISDIR(st.st_mode)) {
    return Refused(FolderRefusal::NotAFolder, std::make_error_code(std::errc::not_a_directory),
                   path);
  }
  if (st.st_uid != ::geteuid()) {
    return Refused(FolderRefusal::NotOurs, std::make_error_code(std::errc::permission_denied),
                   path);
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 07700) != 0) {
    return RefusedNow(FolderRefusal::CannotTighten, path);
  }
  return {std::make_shared<LinuxHeldFolder>(std::move(fd), path), FolderRefusal::None, {}, path};
}

// The folder `name` directly inside `folder` (which lies at `at`), made when missing and held.
HeldFolderResult HoldInside(int folder, const std::filesystem::path& at, std::string_view name) {
  const std::filesystem::path path = at / std::string(name);
  if (!IsPlainEntryName(name)) {
    return Refused(FolderRefusal::CannotCreate, std::make_error_code(std::errc::invalid_argument),
                   path);
  }
  UniqueFd child;
  HeldFolderResult step = StepInto(folder, std::string(name), path, false, child);
  if (!child) return step;
  return CheckAndHold(std::move(child), path);
}

HeldFolderResult LinuxHeldFolder::HoldPrivateFolder(std::string_view name) {
  return HoldInside(fd_.get(), Path(), name);
}

// The folders of `path` from the root, made when missing, each opened without following a link
// (but for ones only root could have put on the way); `out` is the last.
HeldFolderResult WalkTo(const std::filesystem::path& path, UniqueFd& out) {
  if (path.empty()) {
    return Refused(FolderRefusal::CannotCreate, std::make_error_code(std::errc::invalid_argument),
                   path);
  }
  UniqueFd current(::open(path.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current) return RefusedNow(FolderRefusal::CannotEnter, path);
  std::filesystem::path built = path.is_absolute() ? path.root_path() : std::filesystem::path();
  const std::filesystem::path relative = path.relative_path();
  auto last = relative.end();
  while (last != relative.begin() && (std::prev(last)->empty() || *std::prev(last) == ".")) --last;
  for (auto part = relative.begin(); part != last; ++part) {
    const std::string name = part->string();
    if (name.empty() || name == ".") continue;
    built /= *part;
    if (name == "..") {
      return Refused(FolderRefusal::CannotCreate, std::make_error_code(std::errc::invalid_argument),
                     built);
    }
    UniqueFd next;
    // The folder asked for is never reached through a link, whoever put it there.
    HeldFolderResult step = StepInto(current.get(), name, built, std::next(part) != last, next);
    if (!next) return step;
    current = std::move(next);
  }
  out = std::move(current);
  return {};
}

}  // namespace

HeldFolderResult HoldPrivateDirectoryAt(const std::filesystem::path& path) {
  UniqueFd folder;
  HeldFolderResult walked = WalkTo(path, folder);
  if (!folder) return walked;
  return CheckAndHold(std::move(folder), path);
}

std::error_code EnsurePrivateDirectoryAt(const std::filesystem::path& path) {
  return HoldPrivateDirectoryAt(path).error;
}

std::filesystem::path UsersFolderAsItLies(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path lies = std::filesystem::weakly_canonical(path, error);
  if (error || lies.empty() || lies == path) return path;
  // Where it leads must be the user's own: a link another user put on the way (a name taken first
  // in a shared folder) leads to their folder, and is refused on the way as before.
  for (std::filesystem::path there = lies; !there.empty(); there = there.parent_path()) {
    struct stat st {};
    if (::lstat(there.c_str(), &st) == 0) return st.st_uid == ::geteuid() ? lies : path;
    if (errno != ENOENT || there == there.parent_path()) return path;
  }
  return path;
}

std::optional<PathKind> LinuxFileSystem::Query(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
    return std::nullopt;
  }
  return KindOf(st);
}

HeldFolderResult LinuxFileSystem::HoldPrivateDirectory(const std::filesystem::path& path) {
  return HoldPrivateDirectoryAt(path);
}

HeldFolderResult LinuxFileSystem::HoldPrivateDirectoryInUsersFolder(
    const std::filesystem::path& given, std::string_view name) {
  if (!IsPlainEntryName(name)) return HoldInside(-1, given, name);
  std::filesystem::path base = given;
  UniqueFd folder;
  HeldFolderResult walked = WalkTo(base, folder);
  if (!folder && walked.refusal == FolderRefusal::Link) {
    base = UsersFolderAsItLies(given);
    walked = WalkTo(base, folder);
  }
  if (!folder) return walked;
  struct stat st {};
  if (::fstat(folder.get(), &st) != 0) return RefusedNow(FolderRefusal::CannotEnter, base);
  if (st.st_uid != ::geteuid()) {
    return Refused(FolderRefusal::NotUsersOwn, std::make_error_code(std::errc::permission_denied),
                   base);
  }
  return HoldInside(folder.get(), base, name);
}

std::optional<std::uint64_t> LinuxFileSystem::FileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> LinuxFileSystem::ReadRegularFile(const std::filesystem::path& path,
                                                            std::uint64_t maxBytes) {
  return ReadWhole(OutsideFile::open(path, OutsideFile::Links::refuse), maxBytes);
}

std::unique_ptr<WritableFile> LinuxFileSystem::CreateNewFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxWritableFile>(fd);
}

bool LinuxFileSystem::MoveReplace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return false;
  return SyncFolderOf(to);
}

bool LinuxFileSystem::Remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  return errno == EISDIR && ::rmdir(path.c_str()) == 0;
}

}  // namespace vx::platform
