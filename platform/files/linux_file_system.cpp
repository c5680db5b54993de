#include "platform/files/linux_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

std::error_code EnsurePrivateDirectoryAt(const std::filesystem::path& path) {
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  std::filesystem::path built;
  for (const auto& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
    const std::error_code failure = LastError();
    struct stat st {};
    if (::stat(built.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failure;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st {};
  std::error_code result;
  if (::fstat(fd, &st) != 0) {
    result = LastError();
  } else if (st.st_uid != ::geteuid()) {
    result = std::make_error_code(std::errc::permission_denied);
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
    result = LastError();
  }
  ::close(fd);
  return result;
}

std::optional<PathKind> LinuxFileSystem::Query(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISLNK(st.st_mode)) return PathKind::Symlink;
  return PathKind::Other;
}

std::error_code LinuxFileSystem::EnsurePrivateDirectory(const std::filesystem::path& path) {
  return EnsurePrivateDirectoryAt(path);
}

std::optional<std::uint64_t> LinuxFileSystem::FileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> LinuxFileSystem::ReadRegularFile(const std::filesystem::path& path,
                                                            std::uint64_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= maxBytes) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < data.size()) {
      ssize_t n = ::read(fd, data.data() + have, data.size() - have);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have == data.size()) result = std::move(data);
  }
  ::close(fd);
  return result;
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

bool LinuxFileSystem::RemoveFileIn(const std::filesystem::path& folder, std::string_view name) {
  // Checked and removed by name within the folder opened here: a link in the folder's place is
  // refused, and one put there after the open is never reached.
  const std::string entry(name);
  if (entry.empty() || entry == "." || entry == ".." || entry.find('/') != std::string::npos) {
    return false;
  }
  const int dir = ::open(folder.empty() ? "." : folder.c_str(),
                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  struct stat st {};
  const bool removed = ::fstatat(dir, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(st.st_mode) && ::unlinkat(dir, entry.c_str(), 0) == 0;
  ::close(dir);
  return removed;
}

std::optional<std::vector<DirectoryEntry>> LinuxFileSystem::ListDirectory(
    const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry{name, false, std::nullopt};
    struct stat st {};
    if (::fstatat(::dirfd(dir), item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.isRegularFile = S_ISREG(st.st_mode);
      entry.lastWriteTime =
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return entries;
}

LogOpenResult LinuxFileSystem::CreateLogFile(const std::filesystem::path& path) {
  // The file is made in the folder opened here: a link put in the folder's place is refused, and
  // one put there after the open is never reached.
  std::filesystem::path folderPath = path.parent_path();
  if (folderPath.empty()) folderPath = ".";
  const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return {};
  const int fd = ::openat(folder, path.filename().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_APPEND, 0600);
  const int error = errno;
  ::close(folder);
  if (fd < 0) {
    return {error == EEXIST ? LogOpenStatus::AlreadyExists : LogOpenStatus::Failed, nullptr};
  }
  return {LogOpenStatus::Opened, std::make_unique<LinuxLogFile>(fd)};
}

}  // namespace vx::platform
