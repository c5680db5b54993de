#pragma once
// Test double: the same in-memory hive as the emulation, without files, plus failures a test can
// arm per key path or value name (compared without letter case, like the registry).

#include <mutex>
#include <set>

#include "platform/registry/registry.h"
#include "platform/registry/registry_tree.h"

namespace vx::platform {

class FakeRegistry final : public Registry {
 public:
  void FailCreateKey(std::string_view path);
  void FailSetValue(std::string_view name);
  void FailSubkeyNames(std::string_view path);
  void FailDeleteKey(std::string_view path);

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
  std::mutex mutex_;
  RegistryTree tree_;
  std::set<std::string, CaseInsensitiveLess> failCreate_, failSet_, failList_, failDelete_;
};

}  // namespace vx::platform
