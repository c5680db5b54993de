#pragma once
// The lock as a flock() on a file: one open file description holds it, so two objects
// of one process exclude each other as two processes do, and the kernel lets go when the process
// ends. A session locks it exclusively, a moment shared: moments exclude sessions but not each
// other (each only removes a rule that no session holds), and a session that finds it taken can
// tell a moment's hold from another session's. The file is never removed (removing it would let
// two holders lock two different files). It lies beside the files that hold the rule itself:
// whoever may write the rule may hold the lock, and nobody else.

#include <filesystem>

#include "platform/machine_lock/machine_lock.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {

class LinuxMachineLock final : public MachineLock {
 public:
  // The folder of `file` is made private to this user (created with mode 0700 when missing).
  explicit LinuxMachineLock(std::filesystem::path file);

  LockTake TryTake(LockHold hold) override;
  void Release() override;

 private:
  std::filesystem::path file_;
  UniqueFd held_;
};

}  // namespace vx::platform
