#include "platform/files/linux_lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace vx::platform {
namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

std::string KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "an entry that is no file";
}

}  // namespace

UniqueFd OpenLockFile(const std::filesystem::path& path, std::string& failure) {
  // Twice at most: once as found, once after what stood in the file's place was removed.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
    if (fd) {
      struct stat opened {};
      if (::fstat(fd.get(), &opened) != 0) {
        const int error = errno;
        failure = "cannot look at the lock file " + path.string() + ": " + SystemReason(error);
        return {};
      }
      if (S_ISREG(opened.st_mode)) return fd;
    } else if (const int error = errno; error != ELOOP && error != EISDIR && error != ENXIO && error != EOPNOTSUPP) {
      failure = "cannot open the lock file " + path.string() + ": " + SystemReason(error);
      return {};
    }
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
      const int error = errno;
      if (error == ENOENT) continue;  // gone meanwhile: made on the next open
      failure = "cannot look at the lock file " + path.string() + ": " + SystemReason(error);
      return {};
    }
    if (S_ISREG(entry.st_mode)) continue;  // a file took its place meanwhile
    const bool removed = S_ISDIR(entry.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
    if (const int error = errno; !removed && error != ENOENT) {
      failure = "the lock file " + path.string() + " is " + KindText(entry.st_mode) +
                ", which cannot be removed: " + SystemReason(error);
      return {};
    }
  }
  failure = "the lock file " + path.string() + " keeps being replaced by an entry that is no file";
  return {};
}

}  // namespace vx::platform
