#pragma once
#include <string>
#include <string_view>

#include "app/foundation/json/json_types.h"

namespace vx {

// The short name of a value: the first 16 lowercase hex digits of SHA-256 over the UTF-8 text.
std::string shortFingerprint(std::string_view text);

// shortFingerprint of the tree's canonical text (canonicalJson).
std::string jsonFingerprint(const Json& value);

}  // namespace vx
