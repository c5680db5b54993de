#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// The parts of an absolute address that link handling compares: scheme and host in lower case,
// the path, the raw query and fragment. Pure; safe on any input.
struct LinkAddress {
    std::string scheme;
    std::string host;
    std::string path;
    std::string query;     // without "?"
    std::string fragment;  // without "#"

    // None unless the text is "scheme://authority[path][?query][#fragment]" with a valid scheme, an
    // optional numeric port and no blank or control character.
    static std::optional<LinkAddress> parse(std::string_view text);

    // The first query parameter of that name, percent-decoded ("+" is a space); none when absent or
    // when its value is not correctly encoded UTF-8.
    std::optional<std::string> queryParameter(std::string_view name) const;
};

// Strict percent decoding: "%" must be followed by two hex digits and the result must be UTF-8.
// `plusIsSpace` for form-encoded query values.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace vx
