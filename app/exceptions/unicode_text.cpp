/*
 * Trims and lower-cases UTF-8 text by code point instead of by byte. Both functions return new
 * strings, and lower-casing hands anything beyond ASCII to Qt.
 */
#include "app/exceptions/unicode_text.h"

#include <QString>

#include <algorithm>

#include "app/foundation/text/utf8.h"

namespace vx {

namespace {

bool isUnicodeSpaceOrBom(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

}  // namespace

std::string trimUnicodeSpace(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Walk from the front; remember where the last non-space code point ended.
    std::size_t pos = 0;
    bool seenContent = false;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = nextCodePoint(text, pos);
        if (isUnicodeSpaceOrBom(c)) continue;
        if (!seenContent) begin = start;
        seenContent = true;
        // Moves on after each non-space code point, so inner spaces survive: " a b " ends with
        // begin 1 and end 4, which gives "a b".
        end = pos;
    }
    if (!seenContent) return {};
    return std::string(text.substr(begin, end - begin));
}

std::string toLowerUnicode(std::string_view text) {
    // Pure ASCII needs no round trip through UTF-16, so the common case is lowered in place on a
    // copy.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace vx
