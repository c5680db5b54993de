/*
 * Converts between UTF-8 and code points. Both readers rely on sequenceAt to judge a single
 * sequence: decodeUtf8 gives up at the first invalid one, while nextCodePoint puts U+FFFD in its
 * place and goes on. Writing goes through appendUtf8, which applies the same isScalarValue rule as
 * reading.
 */
#include "app/foundation/text/utf8.h"

namespace vx {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length and validity of the sequence at `pos`; 0 when invalid.
std::size_t sequenceAt(std::string_view text, std::size_t pos, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // `pos` must be inside the text: the lead byte is read without a check.
    const unsigned char lead = byte(pos);
    std::size_t length;
    char32_t cp;
    // The smallest code point that needs this length; a lower result means an overlong form.
    char32_t minimum;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte from F8 up cannot start a sequence.
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (next & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum of 0x80, and ED A0 80 to the surrogate D800; both are
    // refused.
    if (cp < minimum || !isScalarValue(cp)) return 0;
    out = cp;
    return length;
}

}  // namespace

bool isScalarValue(char32_t codePoint) {
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so this is enough for the whole result.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp;
        const std::size_t length = sequenceAt(text, pos, cp);
        if (length == 0) return std::nullopt;
        out.push_back(cp);
        pos += length;
    }
    return out;
}

// `pos` must be below the text's size on entry, so callers test it before each call.
char32_t nextCodePoint(std::string_view text, std::size_t& pos) {
    char32_t cp;
    const std::size_t length = sequenceAt(text, pos, cp);
    if (length == 0) {
        // Only one byte is skipped, so a good character after a bad lead is kept: C3 41 gives
        // U+FFFD and then 'A'.
        ++pos;
        return kReplacement;
    }
    pos += length;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so surrogates and values above U+10FFFF come out as
    // the three bytes of U+FFFD.
    if (!isScalarValue(cp)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC gives E0 | 0x2, 80 | 0x02 and 80 | 0x2C, that is E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    // A lower bound, exact for ASCII; the string grows for longer sequences.
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) appendUtf8(out, cp);
    return out;
}

}  // namespace vx
