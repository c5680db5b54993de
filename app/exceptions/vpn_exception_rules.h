#pragma once
// The rule set a tunnel is built with: sites, phone packages and Windows programs kept outside it.
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/json/json_types.h"

namespace vx {

class VpnExceptionRules {
public:
    // Domains are reduced to their minimal suffixes but otherwise kept exactly as given (no case
    // folding, no "xn--" form): a stored rule set must be checked as it was stored, and one whose
    // domains are not in normal form is refused before it reaches the core. Packages lose repeats,
    // paths are normalised and lose repeats; every list is sorted by UTF-16 units.
    explicit VpnExceptionRules(const std::vector<std::string>& domains = {},
                               const std::vector<std::string>& androidPackages = {},
                               const std::vector<std::string>& windowsExePaths = {});

    // None unless `value` is an object; items that are not texts are dropped.
    static std::optional<VpnExceptionRules> fromJson(const Json& value);

    const std::vector<std::string>& domains() const { return _domains; }
    const std::vector<std::string>& androidPackages() const { return _androidPackages; }
    const std::vector<std::string>& windowsExePaths() const { return _windowsExePaths; }
    bool empty() const { return _domains.empty() && _androidPackages.empty() && _windowsExePaths.empty(); }

    // {"domains": [...], "android": [...], "windows": [...]}
    Json toJson() const;
    // First 16 hex digits of SHA-256 over the compact text of toJson(); stored and compared.
    std::string fingerprint() const;
    // The built-in advertising and counter hosts that lie within one of the domains; they stay
    // in the tunnel although an excepted domain covers them.
    std::vector<std::string> keepInTunnel() const;

    friend bool operator==(const VpnExceptionRules& a, const VpnExceptionRules& b);

private:
    std::vector<std::string> _domains;
    std::vector<std::string> _androidPackages;
    std::vector<std::string> _windowsExePaths;
};

}  // namespace vx
