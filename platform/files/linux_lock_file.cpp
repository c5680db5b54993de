#include "platform/files/linux_lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "bounded_input/linux_entry_kind.h"

namespace vx::platform {
namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

// The folder, locked for the moment of a replacement; none when that cannot be had within a
// second (nothing holds it longer than a removal and a creation).
UniqueFd LockedFolder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return {};
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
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
    // Removed and made again under the folder's lock: a launch beside this one cannot have its
    // fresh lock file removed as if it were what stood there before.
    const UniqueFd folder = LockedFolder(path.parent_path());
    if (!folder) {
      failure = "cannot lock the folder of " + path.string() + " to replace " + entryKindOf(entry.st_mode) + " there";
      return {};
    }
    if (::lstat(path.c_str(), &entry) != 0 || S_ISREG(entry.st_mode)) continue;
    const bool removed = S_ISDIR(entry.st_mode) ? ::rmdir(path.c_str()) == 0 : ::unlink(path.c_str()) == 0;
    if (const int error = errno; !removed && error != ENOENT) {
      failure = "the lock file " + path.string() + " is " + entryKindOf(entry.st_mode) +
                ", which cannot be removed: " + SystemReason(error);
      return {};
    }
    UniqueFd made(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
    if (made) return made;
  }
  failure = "the lock file " + path.string() + " keeps being replaced by an entry that is no file";
  return {};
}

}  // namespace vx::platform
