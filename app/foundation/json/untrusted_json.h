#pragma once
// Decoding JSON text that came from outside (a server's answer). The tree's copy, comparison and
// text form recurse, so a value nested deeper than any real answer is refused before it exists.
#include <optional>
#include <string_view>

#include "app/foundation/json/json_types.h"

namespace vx {

inline constexpr int kMaxUntrustedJsonDepth = 64;

struct UntrustedJsonOptions {
    int maxDepth = kMaxUntrustedJsonDepth;
    // A number that is no 64-bit integer becomes the text it was sent as, so the digits of an
    // over-long id survive instead of turning into a rounded float.
    bool numbersOutsideIntegerAsText = false;
};

// The value of the whole text, or none when it is no JSON (empty text included), is not UTF-8 or
// nests arrays and objects deeper than `maxDepth`.
std::optional<Json> decodeUntrustedJson(std::string_view text, UntrustedJsonOptions options = {});

}  // namespace vx
