#pragma once

#include "platform/environment/environment.h"

namespace vx::platform {

// ExpandEnvironmentStringsW itself (names compare without letter case on Windows).
class WindowsEnvironment final : public Environment {
 public:
  std::string ExpandEnvironmentStrings(std::string_view text) override;
};

}  // namespace vx::platform
