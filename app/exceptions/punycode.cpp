/*
 * Converts one domain label between UTF-8 and Punycode, working on 32-bit code points. The encoder
 * writes the ASCII characters first, then describes where each remaining code point is inserted as
 * a run of variable-length base-36 numbers. The decoder reads those numbers back and replays the
 * insertions. Both directions share adapt and threshold and must call them with matching
 * arguments, since the bias that one side computes decides where the other side's next number
 * ends.
 */
#include "app/exceptions/punycode.h"

#include <cstdint>
#include <limits>

#include "app/foundation/text/utf8.h"

namespace vx {

namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 0x80;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Picks the bias for the next number from the size of the last one. With delta 975, one point and
// first set, 975 / 700 gives 1, adding 1 / 1 gives 2, and the result is 36 * 2 / 40 = 1.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// A digit below the threshold ends a number. With bias 90, k = 36 gives 1, k = 108 gives 18 and k
// = 144 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

char digitChar(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::optional<std::uint32_t> digitValue(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - U'a';
    if (c >= U'0' && c <= U'9') return c - U'0' + 26;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> punycodeEncode(std::string_view label) {
    const auto input = decodeUtf8(label);
    if (!input) return std::nullopt;

    std::string out;
    for (char32_t c : *input) {
        if (c < kInitialN) out.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<std::uint32_t>(out.size());
    if (basic > 0) out.push_back('-');

    std::uint32_t n = kInitialN;
    std::uint32_t delta = 0;
    std::uint32_t bias = kInitialBias;
    std::uint32_t handled = basic;
    const auto total = static_cast<std::uint32_t>(input->size());
    while (handled < total) {
        std::uint32_t m = kMax;
        for (char32_t c : *input) {
            if (c >= n && c < m) m = c;
        }
        // Dividing first detects an overflow that the multiplication below would hide by wrapping
        // round.
        if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : *input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            // For "я" alone (U+044F) delta is 1103 - 128 = 975. Thresholds 1, 1 and 26 give the
            // digits 30, 27 and 0, so the output is "41a".
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                const std::uint32_t t = threshold(k, bias);
                if (q < t) break;
                out.push_back(digitChar(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(digitChar(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        if (delta == kMax) return std::nullopt;
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::string> punycodeDecodeLabel(std::string_view label) {
    constexpr std::string_view kPrefix = "xn--";
    if (label.substr(0, kPrefix.size()) != kPrefix) return std::string(label);
    const auto input = decodeUtf8(label.substr(kPrefix.size()));
    if (!input) return std::nullopt;

    std::u32string out;
    std::size_t in = 0;
    // A hyphen at position 0 is not taken as the delimiter; it then fails as a digit.
    if (const std::size_t delimiter = input->rfind(U'-'); delimiter != std::u32string::npos && delimiter > 0) {
        out.assign(input->begin(), input->begin() + static_cast<std::ptrdiff_t>(delimiter));
        in = delimiter + 1;
    }

    std::uint32_t n = kInitialN;
    std::uint32_t i = 0;
    std::uint32_t bias = kInitialBias;
    while (in < input->size()) {
        const std::uint32_t oldI = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input->size()) return std::nullopt;
            const auto digit = digitValue((*input)[in++]);
            if (!digit) return std::nullopt;
            if (*digit > (kMax - i) / w) return std::nullopt;
            i += *digit * w;
            const std::uint32_t t = threshold(k, bias);
            if (*digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto length = static_cast<std::uint32_t>(out.size() + 1);
        // After an insertion i is at least 1, so oldI is zero just for the first number, matching
        // the encoder's first flag.
        bias = adapt(i - oldI, length, oldI == 0);
        if (i / length > kMax - n) return std::nullopt;
        // One number carries both values: the quotient advances the code point, the remainder is
        // the insert position. For "41a" i is 975 and length 1, so n becomes 1103 and the position
        // 0.
        n += i / length;
        i %= length;
        if (n < kInitialN || !isScalarValue(n)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return encodeUtf8(out);
}

}  // namespace vx
