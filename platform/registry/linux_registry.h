#pragma once
// Registry emulation: persistent keys in one hive file (replaced atomically at each change),
// volatile keys in a second file that must lie on a file system that a restart of the machine
// empties (the user's runtime folder). Without such a folder volatile keys live in this object
// only. Every call reads the files afresh under a lock, so several processes share one registry;
// a call waits at most kLockWait for another program's hold of it, then fails with a console line
// that names the lock.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/clock/clock.h"
#include "platform/clock/linux_clock.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace vx::platform {

struct LinuxRegistryFiles {
  std::filesystem::path persistentHive;
  std::optional<std::filesystem::path> volatileHive;
};

class LinuxRegistry final : public Registry {
 public:
  // Waits on `clock` (the real one when none is given).
  explicit LinuxRegistry(LinuxRegistryFiles files, Clock* clock = nullptr);

  static constexpr std::chrono::milliseconds kLockWait{5000};
  static constexpr std::chrono::milliseconds kLockRetry{20};

  RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                           KeyVolatility volatility) override;
  std::optional<std::vector<std::string>> SubkeyNames(RegistryRoot root,
                                                      std::string_view path) override;
  std::optional<RegistryValue> GetValue(RegistryRoot root, std::string_view path,
                                        std::string_view name) override;
  RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                          const RegistryValue& value) override;
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path) override;

  // Whether a call waits (for at most kLockWait) while another program holds the lock; when not,
  // a held lock fails the call at once. The window turns waiting off until its first frame, which
  // no other program's lock may hold up.
  void WaitForOtherPrograms(bool wait);

 private:
  class Session;

  LinuxRegistryFiles files_;
  LinuxClock ownClock_;
  Clock& clock_;
  std::mutex mutex_;
  // Under mutex_: the last wait for the lock ran out and no call has taken it since.
  bool lockWaitRanOut_ = false;
  bool waits_ = true;  // under mutex_
  std::string memoryVolatile_;
};

}  // namespace vx::platform
