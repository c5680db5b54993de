#pragma once

#include <string>
#include <string_view>

namespace vx {

// The note as the host's session log accepts it (contract/core_channel.h): every character
// (UTF-16 code unit) that is not a health-note character (an ASCII letter, digit or one of
// " _=.:,()/-") becomes "_", and at most 200 are kept.
std::string sanitizeHealthNote(std::string_view note);

}  // namespace vx
