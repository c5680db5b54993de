#include "app/foundation/text/utf16_order.h"

#include <algorithm>

#include "app/foundation/text/utf8.h"

namespace vx {

namespace {

// A key whose order is the order of the code point's first UTF-16 unit (and, for two
// supplementary characters, of the whole pair, which follows the code points).
std::uint32_t utf16Key(char32_t cp) {
    if (cp >= 0xE000 && cp <= 0xFFFF) return static_cast<std::uint32_t>(cp) + 0x110000;
    return static_cast<std::uint32_t>(cp);
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) return a.compare(b);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t ka = utf16Key(nextCodePoint(a, i));
        const std::uint32_t kb = utf16Key(nextCodePoint(b, j));
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return a.compare(b);
}

void sortByUtf16(std::vector<std::string>& texts) {
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return compareUtf16(a, b) < 0; });
}

}  // namespace vx
