#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The configuration API takes account ids of at most this many digits.
inline constexpr std::size_t kMaxAccountIdDigits = 20;

// An id a user typed or a link carried that sign-in accepts: usable (isValidChatId) and no longer
// than kMaxAccountIdDigits. Answers the trimmed id.
std::optional<std::string> acceptedAccountId(std::string_view id);

}  // namespace vx
