/*
 * Writes the line through std::cerr and flushes it at once.
 */
#include <iostream>

#include "platform/console/standard_error.h"

namespace vx::platform {

void WriteStandardErrorLine(std::string_view line) { std::cerr << line << '\n' << std::flush; }

}  // namespace vx::platform
