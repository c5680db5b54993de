#include "app/account/app_version.h"

#include <charconv>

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
    if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool isLabelPart(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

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

int sign(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Labels such as "preview9" and "preview41" order by their numbers, not as texts: runs of digits
// compare as numbers, other runs as texts.
int compareLabelPart(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9';
        const bool digitB = b[j] >= '0' && b[j] <= '9';
        std::size_t endA = i;
        while (endA < a.size() && ((a[endA] >= '0' && a[endA] <= '9') == digitA)) ++endA;
        std::size_t endB = j;
        while (endB < b.size() && ((b[endB] >= '0' && b[endB] <= '9') == digitB)) ++endB;
        const std::string_view runA = a.substr(i, endA - i);
        const std::string_view runB = b.substr(j, endB - j);
        if (digitA && digitB) {
            // Leading zeros do not count; a longer run of significant digits is the larger number.
            const std::string_view sigA = runA.substr(std::min(runA.find_first_not_of('0'), runA.size()));
            const std::string_view sigB = runB.substr(std::min(runB.find_first_not_of('0'), runB.size()));
            if (sigA.size() != sigB.size()) return sigA.size() < sigB.size() ? -1 : 1;
            if (const int c = sigA.compare(sigB); c != 0) return c < 0 ? -1 : 1;
        } else if (digitA != digitB) {
            return digitA ? -1 : 1;
        } else if (const int c = runA.compare(runB); c != 0) {
            return c < 0 ? -1 : 1;
        }
        i = endA;
        j = endB;
    }
    return sign(a.size() - i, b.size() - j);
}

}  // namespace

std::optional<VersionNumber> AppVersion::parse(std::string_view text) {
    const std::string trimmed = trimmedText(text);
    std::string_view rest = trimmed;
    if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        for (std::string_view part : split(build, '.')) {
            if (!isLabelPart(part)) return std::nullopt;
        }
        rest = rest.substr(0, plus);
    }
    std::string_view label;
    bool hasLabel = false;
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        label = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        hasLabel = true;
    }
    const std::vector<std::string_view> numbers = split(rest, '.');
    // A fourth part and beyond (a build counter such as "0.4.15.1") never counts.
    if (numbers.size() < 3) return std::nullopt;
    VersionNumber version;
    const auto major = number(numbers[0]);
    const auto minor = number(numbers[1]);
    const auto patch = number(numbers[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (hasLabel) {
        for (std::string_view part : split(label, '.')) {
            if (!isLabelPart(part)) return std::nullopt;
            version.preRelease.emplace_back(part);
        }
    }
    return version;
}

int AppVersion::compare(std::string_view a, std::string_view b) {
    const std::optional<VersionNumber> x = parse(a);
    const std::optional<VersionNumber> y = parse(b);
    if (!x || !y) return 0;
    if (const int c = sign(x->major, y->major)) return c;
    if (const int c = sign(x->minor, y->minor)) return c;
    if (const int c = sign(x->patch, y->patch)) return c;
    // A pre-release comes before its release.
    if (x->preRelease.empty() || y->preRelease.empty()) {
        return x->preRelease.empty() == y->preRelease.empty() ? 0 : (x->preRelease.empty() ? 1 : -1);
    }
    const std::size_t common = std::min(x->preRelease.size(), y->preRelease.size());
    for (std::size_t k = 0; k < common; ++k) {
        if (const int c = compareLabelPart(x->preRelease[k], y->preRelease[k])) return c;
    }
    return sign(x->preRelease.size(), y->preRelease.size());
}

int AppVersion::compare(std::string_view other) { return compare(kAppVersion, other); }

}  // namespace vx
