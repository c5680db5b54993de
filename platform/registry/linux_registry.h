#pragma once
// Registry emulation: persistent keys in one hive file (replaced atomically at each change),
// volatile keys in a second file that must lie on a file system that a restart of the machine
// empties (the user's runtime folder). Without such a folder volatile keys live in this object
// only. Every call reads the files afresh under a lock, so several processes share one registry.

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace vx::platform {

struct LinuxRegistryFiles {
  std::filesystem::path persistentHive;
  std::optional<std::filesystem::path> volatileHive;
};

class LinuxRegistry final : public Registry {
 public:
  explicit LinuxRegistry(LinuxRegistryFiles files);

  RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                           KeyVolatility volatility) override;
  std::optional<std::vector<std::string>> SubkeyNames(RegistryRoot root,
                                                      std::string_view path) override;
  std::optional<RegistryValue> GetValue(RegistryRoot root, std::string_view path,
                                        std::string_view name) override;
  RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                          const RegistryValue& value) override;
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path) override;

 private:
  class Session;

  LinuxRegistryFiles files_;
  std::mutex mutex_;
  std::string memoryVolatile_;
};

}  // namespace vx::platform
