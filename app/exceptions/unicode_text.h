#pragma once
// Unicode-aware text helpers for what users type: sites and program paths.
#include <string>
#include <string_view>

namespace vx {

// Removes Unicode white space and the byte-order mark at both ends.
std::string trimUnicodeSpace(std::string_view text);

// Full Unicode lower-casing (Cyrillic capitals included). Invalid UTF-8 comes back as U+FFFD.
std::string toLowerUnicode(std::string_view text);

}  // namespace vx
