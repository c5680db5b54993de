#pragma once
// The system's own words for a Win32 error code, as a person reads them at a terminal.

#include <string>

namespace vx::platform {

// "Access is denied. (error 5)"; just "error N" for a code the system has no text for.
std::string SystemMessage(unsigned long error);

}  // namespace vx::platform
