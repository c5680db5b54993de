#pragma once

#include <string>
#include <string_view>

namespace vx {

// The text without leading and trailing white space, Unicode spaces included.
std::string trimmedText(std::string_view text);

}  // namespace vx
