#pragma once

#include <string>
#include <string_view>

namespace vx {

// The note as the host's session log accepts it: every character (UTF-16 code unit) that is not
// an ASCII letter, digit or one of " _=.:,()/-" becomes "_", and at most 200 are kept.
std::string sanitizeHealthNote(std::string_view note);

}  // namespace vx
