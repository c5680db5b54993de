/*
 * Decides which links may go to the system's handler, by length, characters and scheme prefix.
 */
#include <algorithm>
#include <cctype>

#include "platform/link_opener/link_opener.h"

namespace vx::platform {

bool IsOpenableLink(std::string_view link) {
  constexpr std::size_t kMaxLinkBytes = 32768;
  if (link.empty() || link.size() > kMaxLinkBytes) return false;
  // Taken as unsigned, bytes from 0x80 up pass, so UTF-8 text is accepted.
  if (std::any_of(link.begin(), link.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return false;
  }
  auto startsWith = [&](std::string_view prefix) {
    if (link.size() <= prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), link.begin(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  return startsWith("https://") || startsWith("http://") || startsWith("mailto:");
}

}  // namespace vx::platform
