#pragma once

#include "platform/environment/environment.h"

namespace vx::platform {

// The process environment (names are case-sensitive on Linux).
class LinuxEnvironment final : public Environment {
 public:
  std::string ExpandEnvironmentStrings(std::string_view text) override;
};

}  // namespace vx::platform
