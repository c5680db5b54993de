#pragma once
// Punycode (RFC 3492) for domain labels, on Unicode code points, without IDNA mapping.
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The Punycode of a UTF-8 label, without the "xn--" prefix; digits are written in lower case.
// None when the label is not valid UTF-8 or a value would overflow.
std::optional<std::string> punycodeEncode(std::string_view label);

// A label without the "xn--" prefix comes back unchanged; with it, its decoded form. None when the
// Punycode is malformed: a character that is no lower-case digit, a cut number, an overflow, or a
// result that is no Unicode scalar value. The result is always valid UTF-8.
std::optional<std::string> punycodeDecodeLabel(std::string_view label);

}  // namespace vx
