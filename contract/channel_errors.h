#pragma once
// Error codes that more than one channel answers with. An error reply is a code and a message,
// never details.

#include <string_view>

namespace vx::contract {

// The argument is not what the method takes (no text where a text is expected).
inline constexpr std::string_view kBadPayload = "bad_payload";

}  // namespace vx::contract
