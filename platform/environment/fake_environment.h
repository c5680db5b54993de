/*
 * Keeps a test's variables in a public map; names are case-sensitive and access takes no lock.
 */
#pragma once

#include <map>
#include <string>

#include "platform/environment/environment.h"

namespace vx::platform {

class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::string> variables;
  std::string ExpandEnvironmentStrings(std::string_view text) override;
};

}  // namespace vx::platform
