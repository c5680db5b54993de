/*
 * Scans from left to right for pairs of "%" and asks the lookup for each name between them.
 * Inserted values are not scanned again, so a "%" inside one starts no new reference.
 */
#include "platform/environment/environment.h"

namespace vx::platform {

std::string ExpandEnvironmentReferences(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    const std::size_t close =
        open == std::string_view::npos ? std::string_view::npos : text.find('%', open + 1);
    // Without a closing "%" no reference can follow; the tail is copied after the loop.
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string name(text.substr(open + 1, close - open - 1));
    auto value = name.empty() ? std::nullopt : lookup(name);
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // The closing "%" may open the next reference.
      out.append(text.substr(open, close - open));
      // With only B set, "%A%B%" first yields "%A", then the second "%" opens "%B%" and its value
      // follows.
      at = close;
    }
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace vx::platform
