#include "platform/files/file_system.h"

namespace vx::platform {

bool IsPlainEntryName(std::string_view name) {
  // A separator, a stream name or a NUL would lead out of this one entry.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace vx::platform
