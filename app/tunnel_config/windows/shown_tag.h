#pragma once
// Tags come from the backend: a refusal that names one shows it bounded and printable.
#include <string>

namespace vx {

inline std::string shownTag(const std::string& tag) {
    std::string out;
    for (const char c : tag) {
        if (out.size() >= 64) return out + "…";
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return out;
}

}  // namespace vx
