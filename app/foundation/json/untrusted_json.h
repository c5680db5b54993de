#pragma once
// Decoding JSON text that came from outside (a server's answer, a file, a stored record). The
// tree's copy, comparison and text form recurse, so a value nested deeper than any real one is
// refused before it exists.
#include <optional>
#include <string_view>

#include "app/foundation/json/json_types.h"
#include "bounded_input/bounded_json.h"

namespace vx {

inline constexpr int kMaxUntrustedJsonDepth = kMaxBoundedJsonDepth;

using UntrustedJsonOptions = BoundedJsonOptions;

// The value of the whole text, or none when it is no JSON (empty text included), is not UTF-8 or
// nests arrays and objects deeper than `maxDepth`.
std::optional<Json> decodeUntrustedJson(std::string_view text, UntrustedJsonOptions options = {});

}  // namespace vx
