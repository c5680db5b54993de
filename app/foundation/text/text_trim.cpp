/*
 * Trims ASCII text directly on its bytes and leaves any other text to QString, which knows the
 * Unicode spaces.
 */
#include "app/foundation/text/text_trim.h"

#include <algorithm>

#include <QString>

namespace vx {

std::string trimmedText(std::string_view text) {
    // Plain ASCII needs no round trip through UTF-16.
    const auto isAsciiBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // The two ends never cross, so a blank or empty text gives an empty result.
        size_t begin = 0, end = text.size();
        while (begin < end && isAsciiBlank(text[begin])) ++begin;
        while (end > begin && isAsciiBlank(text[end - 1])) --end;
        return std::string(text.substr(begin, end - begin));
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

}  // namespace vx
