#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A version of the form major.minor.patch, optionally followed by further dot-separated parts, by "-"
// and a pre-release label (dot-separated) and by "+" and build data; the further parts and the build
// data never count in a comparison.
struct VersionNumber {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> preRelease;  // empty for a release
};

// Orders versions as releases are made: 0.4.14-preview41 < 0.4.14-preview42 < 0.4.14 < 0.4.15.
struct AppVersion {
    // Surrounding blanks are ignored; anything else off the form above yields none.
    static std::optional<VersionNumber> parse(std::string_view text);
    // Negative, zero or positive as `a` is lower than, equal to or higher than `b`; zero when either
    // does not parse.
    static int compare(std::string_view a, std::string_view b);
    // `compare(kAppVersion, other)`.
    static int compare(std::string_view other);
};

}  // namespace vx
