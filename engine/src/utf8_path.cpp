/*
 * Converts between UTF-8 text and paths through char8_t strings, which std::filesystem takes as
 * UTF-8 whatever the platform's narrow encoding.
 */
#include "engine/utf8_path.h"

namespace vx::engine {

std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vx::engine
