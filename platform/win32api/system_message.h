#pragma once
// The system's own words for a Win32 error code, as a person reads them at a terminal.

#include <string>

namespace vx::platform {

// "Access is denied. (error 5)"; just "error N" for a code the system has no text for.
std::string SystemMessage(unsigned long error);
// The words alone, in UTF-8 ("Access is denied."); "error N" for a code without text.
std::string SystemWords(unsigned long error);

}  // namespace vx::platform
