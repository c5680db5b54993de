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

int compareDecoded(std::string_view a, std::string_view b);

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

}  // namespace

int compareUtf16(std::string_view a, std::string_view b) {
    // Up to the first byte that differs the texts are the same; when that byte and the one before
    // it are ASCII on both sides, the first different character is ASCII too and decides alone.
    const std::size_t common = std::min(a.size(), b.size());
    const std::size_t m = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + common, b.begin()).first - a.begin());
    if (m == 0 || isAsciiByte(a[m - 1])) {
        if (m == common) return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
        if (isAsciiByte(a[m]) && isAsciiByte(b[m])) return a[m] < b[m] ? -1 : 1;
    }
    return compareDecoded(a, b);
}

namespace {

int compareDecoded(std::string_view a, std::string_view b) {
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

}  // namespace

void sortByUtf16(std::vector<std::string>& texts) {
    // ASCII sorts the same by bytes and by UTF-16 units; long lists are nearly always ASCII.
    const bool ascii = std::all_of(texts.begin(), texts.end(), [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), isAsciiByte);
    });
    // A list read back from its stored form is already in order.
    if (ascii) {
        if (!std::is_sorted(texts.begin(), texts.end())) std::sort(texts.begin(), texts.end());
        return;
    }
    const auto before = [](const std::string& a, const std::string& b) { return compareUtf16(a, b) < 0; };
    if (!std::is_sorted(texts.begin(), texts.end(), before)) std::sort(texts.begin(), texts.end(), before);
}

}  // namespace vx
