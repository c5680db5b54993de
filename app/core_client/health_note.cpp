#include "app/core_client/health_note.h"

#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

constexpr std::size_t kMaxNoteLength = 200;

bool allowedInNote(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c < 0x80 && std::string_view(" _=.:,()/-").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string sanitizeHealthNote(std::string_view note) {
    std::string out;
    std::size_t pos = 0;
    while (pos < note.size() && out.size() < kMaxNoteLength) {
        const char32_t c = nextCodePoint(note, pos);
        if (allowedInNote(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.append(c > 0xFFFF ? 2 : 1, '_');  // a surrogate pair is two characters
        }
    }
    out.resize(std::min(out.size(), kMaxNoteLength));
    return out;
}

}  // namespace vx
