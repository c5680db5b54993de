#pragma once
// The process's standard error, as a person reads it there.

#include <string_view>

namespace vx::platform {

// Writes one UTF-8 line and its end. On Windows a console gets it as UTF-16, which it shows
// whatever its code page; a file or a pipe gets the UTF-8 bytes. Nothing when there is no
// standard error. The caller keeps lines from different threads apart.
void WriteStandardErrorLine(std::string_view line);

}  // namespace vx::platform
