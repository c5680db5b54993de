#pragma once
// ExpandEnvironmentStringsW: every "%NAME%" whose variable is set is replaced by its value; any
// other text, an unset name and a lone "%" stay as they are.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  virtual std::string ExpandEnvironmentStrings(std::string_view text) = 0;
};

std::string ExpandEnvironmentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup);

}  // namespace vx::platform
