#pragma once
// How the test application's report spells bytes (a link, an argument): lowercase hex, so that
// every byte of them survives the line-based file exactly.

#include <string>

namespace vx::test {

inline std::string ReportHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

}  // namespace vx::test
