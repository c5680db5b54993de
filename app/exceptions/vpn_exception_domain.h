#pragma once
// Turns what the user typed as a site into one normalised domain, or a reason to refuse it.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vx {

enum class DomainRejection { empty, invalid, ipLiteral, tooBroad, mixedScript, protectedService, sharedInfrastructure };

// The user text of a rejection, shown as it stands.
std::string_view message(DomainRejection rejection);
// "DomainRejection." + the value's name.
std::string toString(DomainRejection rejection);

// Exactly one of the two is set.
struct DomainCheck {
    std::optional<std::string> domain;
    std::optional<DomainRejection> rejection;

    bool accepted() const { return domain.has_value(); }
};

// Lower-case ASCII with Cyrillic labels in their "xn--" form; never throws.
DomainCheck checkExceptionDomain(std::string_view text);

// Only lower-case ASCII letters, digits, hyphens and single inner dots: text that
// checkExceptionDomain gives back unchanged when it accepts it.
bool isPlainDomainText(std::string_view text);

// True when `a` equals `b` or lies under it ("m.example.com" within "example.com").
bool domainWithin(std::string_view a, std::string_view b);

// domainWithin against a whole set at once: one look-up per label, however large the set.
bool withinAnyDomain(std::string_view domain, const std::unordered_set<std::string_view>& domains);

// A stored domain for display: "xn--" labels shown decoded, malformed ones as they are.
std::string displayDomain(std::string_view domain);

}  // namespace vx
