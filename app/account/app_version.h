#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// A version of the form major.minor.patch; further dot-separated parts never count.
struct VersionNumber {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
};

// Only plain versions compare: a version with a suffix ("-preview41", "+7") has no place in the
// order, so this build, whose own version carries one, is never offered or forced into an update.
struct AppVersion {
    // Surrounding blanks are ignored; a text with "-" or "+", or off the form above, yields none.
    static std::optional<VersionNumber> parse(std::string_view text);
    // Negative, zero or positive as `a` is lower than, equal to or higher than `b`; zero when either
    // does not parse.
    static int compare(std::string_view a, std::string_view b);
    // `compare(kAppVersion, other)`.
    static int compare(std::string_view other);
};

}  // namespace vx
