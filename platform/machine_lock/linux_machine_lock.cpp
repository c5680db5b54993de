/*
 * Takes the lock by opening the file and calling flock() without waiting; keeping the descriptor
 * in held_ is what keeps the lock. Each refused attempt drops its descriptor, so nothing lingers
 * from it.
 */
#include "platform/machine_lock/linux_machine_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/files/linux_file_system.h"
#include "platform/files/linux_lock_file.h"

namespace vx::platform {
namespace {

std::string SystemReason(int error) { return std::generic_category().message(error); }

}  // namespace

LinuxMachineLock::LinuxMachineLock(std::filesystem::path file) : file_(std::move(file)) {}

LockTake LinuxMachineLock::TryTake(LockHold hold) {
  if (held_) return LockTake::kTaken;
  if (const std::error_code error = EnsurePrivateDirectoryAt(file_.parent_path())) {
    return Fail("cannot prepare the folder " + file_.parent_path().string() + ": " +
                error.message());
  }
  std::string failure;
  UniqueFd fd = OpenLockFile(file_, failure);
  if (!fd) return Fail(std::move(failure));
  const int mode = hold == LockHold::kSession ? LOCK_EX : LOCK_SH;
  if (::flock(fd.get(), mode | LOCK_NB) != 0) {
    // Saved at once, since later calls may overwrite errno.
    const int code = errno;
    if (code != EWOULDBLOCK)
      return Fail("cannot lock " + file_.string() + ": " + SystemReason(code));
    if (hold == LockHold::kMoment) return LockTake::kHeldElsewhere;
    // Only sessions lock it exclusively: when a shared lock is still to be had, every holder is
    // a moment's.
    UniqueFd probe(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // Against a moment's shared lock this succeeds and gives kBusy; against another session's
    // exclusive one it fails and gives kHeldElsewhere. A holder that has just let go also reads as
    // kBusy. The probe's own lock ends with its scope.
    if (probe && ::flock(probe.get(), LOCK_SH | LOCK_NB) == 0) return LockTake::kBusy;
    return LockTake::kHeldElsewhere;
  }
  held_ = std::move(fd);
  return LockTake::kTaken;
}

void LinuxMachineLock::Release() { held_.reset(); }

}  // namespace vx::platform
