#pragma once
// The process's arguments as the rest of the program spells them: UTF-8.

#include <string>
#include <vector>

namespace vx::runner {

// UTF-8 of a NUL-terminated wide text; empty for none, for an empty text and for a text that is
// not valid UTF-16 (an unpaired surrogate).
std::string Utf8FromWide(const wchar_t* wide);

// The arguments after the program name, split by the shell's rules (CommandLineToArgvW), in
// order; empty when the command line cannot be split.
std::vector<std::string> CommandLineArgsUtf8();

}  // namespace vx::runner
