/*
 * Rewrites free text into the limited ASCII form of a health note, code point by code point, until
 * the length limit is reached.
 */
#include "app/core_client/health_note.h"

#include "app/foundation/text/utf8.h"
#include "contract/core_channel.h"

namespace vx {
namespace {

using contract::core::isHealthNoteCharacter;
using contract::core::kHealthNoteReplacement;
constexpr std::size_t kMaxNoteLength = contract::core::kMaxSentHealthNoteLength;

}  // namespace

std::string sanitizeHealthNote(std::string_view note) {
    std::string out;
    std::size_t pos = 0;
    while (pos < note.size() && out.size() < kMaxNoteLength) {
        const char32_t c = nextCodePoint(note, pos);
        if (isHealthNoteCharacter(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.append(c > 0xFFFF ? 2 : 1, kHealthNoteReplacement);  // a surrogate pair is two characters
        }
    }
    // A code point above 0xFFFF met at length 199 adds two characters, so 201 are cut back to 200.
    out.resize(std::min(out.size(), kMaxNoteLength));
    return out;
}

}  // namespace vx
