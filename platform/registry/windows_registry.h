#pragma once
// The system registry itself, in the 64-bit view (KEY_WOW64_64KEY): Windows applies its own
// rules (letter case, volatility, no deletion of a key with subkeys).

#include "platform/registry/registry.h"

namespace vx::platform {

class WindowsRegistry final : public Registry {
 public:
  RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                           KeyVolatility volatility) override;
  std::optional<std::vector<std::string>> SubkeyNames(RegistryRoot root,
                                                      std::string_view path) override;
  std::optional<RegistryValue> GetValue(RegistryRoot root, std::string_view path,
                                        std::string_view name) override;
  RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                          const RegistryValue& value) override;
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path) override;
};

}  // namespace vx::platform
