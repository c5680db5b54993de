#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace vx {

// Reads an HTTP date in any of the three forms a recipient must accept:
//   Sun, 06 Nov 1994 08:49:37 GMT     (the preferred form)
//   Sunday, 06-Nov-94 08:49:37 GMT    (obsolete; a two-digit year more than 50 years after
//                                      `utcNow` means the century before)
//   Sun Nov  6 08:49:37 1994          (obsolete, C asctime; the day may be padded with a blank)
// The weekday must be a weekday name but is not checked against the date. None for anything else.
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text,
                                                                   std::chrono::system_clock::time_point utcNow);

}  // namespace vx
