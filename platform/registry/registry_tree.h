#pragma once
// The in-memory hive behind both the Linux emulation and the test double: it alone holds the
// Windows rules (letter case, volatility, subkeys before deletion, name limits).

#include <map>
#include <memory>
#include <utility>

#include "platform/registry/registry.h"

namespace vx::platform {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct RegistryKeyNode {
  bool isVolatile = false;
  // The name as first spelled; the map keys compare without letter case.
  std::string name;
  std::map<std::string, RegistryValue, CaseInsensitiveLess> values;
  std::map<std::string, RegistryKeyNode, CaseInsensitiveLess> subkeys;
};

class RegistryTree {
 public:
  RegistryStatus CreateKey(RegistryRoot root, std::string_view path, KeyVolatility volatility);
  std::optional<std::vector<std::string>> SubkeyNames(RegistryRoot root,
                                                      std::string_view path) const;
  std::optional<RegistryValue> GetValue(RegistryRoot root, std::string_view path,
                                        std::string_view name) const;
  RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                          const RegistryValue& value);
  RegistryStatus DeleteKey(RegistryRoot root, std::string_view path);

  RegistryKeyNode& Root(RegistryRoot root);
  const RegistryKeyNode& Root(RegistryRoot root) const;

 private:
  // The stored root and path that a path under the classes root stands for.
  std::pair<RegistryRoot, std::string> Resolve(RegistryRoot root, std::string_view path) const;
  const RegistryKeyNode* Find(RegistryRoot root, std::string_view path) const;
  RegistryKeyNode* Find(RegistryRoot root, std::string_view path);

  RegistryKeyNode localMachine_{false, "HKEY_LOCAL_MACHINE", {}, {}};
  RegistryKeyNode currentUser_{false, "HKEY_CURRENT_USER", {}, {}};
};

// As Windows has it: a key lies at most this many levels below its root.
inline constexpr std::size_t kMaxKeyDepth = 512;

// Splits a key path at its backslashes; empty when a component is empty or too long, or when
// there are more than kMaxKeyDepth of them.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path);

}  // namespace vx::platform
