#pragma once
// Ordering "by UTF-16 code units" of UTF-8 texts. It differs from byte (and code point) order in
// one place: characters beyond U+FFFF are written with a leading unit from D800-DBFF, so they
// sort before U+E000..U+FFFF.
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// Negative, zero or positive as `a` sorts before, with or after `b`. Invalid bytes compare as
// U+FFFD, ties broken by the bytes, so the order stays total.
int compareUtf16(std::string_view a, std::string_view b);

inline bool utf16Less(std::string_view a, std::string_view b) { return compareUtf16(a, b) < 0; }

void sortByUtf16(std::vector<std::string>& texts);

}  // namespace vx
