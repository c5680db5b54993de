#pragma once
// The lock as an exclusive flock() on a file: one open file description holds it, so two objects
// of one process exclude each other as two processes do, and the kernel lets go when the process
// ends. The file is never removed (removing it would let two holders lock two different files).

#include <filesystem>

#include "platform/machine_lock/machine_lock.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {

class LinuxMachineLock final : public MachineLock {
 public:
  // The folder of `file` is made private to this user (created with mode 0700 when missing).
  explicit LinuxMachineLock(std::filesystem::path file);

  LockTake TryTake() override;
  void Release() override;

 private:
  std::filesystem::path file_;
  UniqueFd held_;
};

}  // namespace vx::platform
