/*
 * Expands references from the test's own map through the shared parser, never touching the process
 * environment.
 */
#include "platform/environment/fake_environment.h"

#include <optional>

namespace vx::platform {

std::string FakeEnvironment::ExpandEnvironmentStrings(std::string_view text) {
  return ExpandEnvironmentReferences(text,
                                     [this](const std::string& name) -> std::optional<std::string> {
                                       auto it = variables.find(name);
                                       // A missing name leaves its reference in the text, while a
                                       // variable set to an empty string removes it.
                                       if (it == variables.end()) return std::nullopt;
                                       return it->second;
                                     });
}

}  // namespace vx::platform
