/*
 * Reads dotted version texts and orders them by major, minor and patch as numbers, so 0.10.0 comes
 * after 0.9.0. A text that cannot be read compares as equal to everything, so a result of 0 does
 * not prove that two versions match.
 */
#include "app/account/app_version.h"

#include <charconv>
#include <string>
#include <vector>

#include "app/foundation/text/text_trim.h"
#include "app/foundation/version/app_version.h"

namespace vx {
namespace {

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!isDigits(s)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value beyond 64 bits, such as 18446744073709551616, is refused rather than cut short.
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and number() then refuses the middle one.
// The views point into the given text, which has to outlive them.
std::vector<std::string_view> split(std::string_view s, char at) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t next = s.find(at, start);
        parts.push_back(s.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        if (next == std::string_view::npos) return parts;
        start = next + 1;
    }
}

// Compared rather than subtracted, because the unsigned difference 1 - 2 would wrap round to a
// huge positive value.
int sign(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::optional<VersionNumber> AppVersion::parse(std::string_view text) {
    const std::string trimmed = trimmedText(text);
    // A text with a suffix, such as "1.2.3-beta", is refused as a whole.
    if (trimmed.find_first_of("-+") != std::string::npos) return std::nullopt;
    const std::vector<std::string_view> numbers = split(trimmed, '.');
    // A fourth part and beyond (a build counter such as "0.4.15.1") never counts.
    if (numbers.size() < 3) return std::nullopt;
    const auto major = number(numbers[0]);
    const auto minor = number(numbers[1]);
    const auto patch = number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    return VersionNumber{*major, *minor, *patch};
}

int AppVersion::compare(std::string_view a, std::string_view b) {
    const std::optional<VersionNumber> x = parse(a);
    const std::optional<VersionNumber> y = parse(b);
    if (!x || !y) return 0;
    if (const int c = sign(x->major, y->major)) return c;
    if (const int c = sign(x->minor, y->minor)) return c;
    return sign(x->patch, y->patch);
}

int AppVersion::compare(std::string_view other) { return compare(kAppVersion, other); }

}  // namespace vx
