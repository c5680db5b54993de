#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vx {

// Exactly `width` ASCII digits of `text` from `pos`, moving `pos` past them; none (and `pos` kept)
// when fewer remain or one is no digit. `width` is small, so the value cannot overflow.
inline std::optional<int> readFixedDigits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos > text.size() || text.size() - pos < width) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

}  // namespace vx
