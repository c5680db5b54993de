/*
 * Expands references with getenv through the shared parser, so each call sees the current values.
 */
#include "platform/environment/linux_environment.h"

#include <cstdlib>
#include <optional>

namespace vx::platform {

std::string LinuxEnvironment::ExpandEnvironmentStrings(std::string_view text) {
  return ExpandEnvironmentReferences(text,
                                     [](const std::string& name) -> std::optional<std::string> {
                                       const char* value = std::getenv(name.c_str());
                                       // Null means unset and keeps the reference as written; a
                                       // variable that is set but empty is replaced by nothing.
                                       if (!value) return std::nullopt;
                                       return std::string(value);
                                     });
}

}  // namespace vx::platform
