/*
 * Runs a rule set's domains, then packages, then Windows paths through their checkers and returns
 * at the first refused entry.
 */
#include "app/exceptions/vpn_exception_refusal.h"

#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exception_program_checks.h"

namespace vx {

std::optional<std::string> refusedExceptionItem(const VpnExceptionRules& rules) {
    for (const std::string& domain : rules.domains()) {
        const DomainCheck check = checkExceptionDomain(domain);
        // A domain whose checked form differs from the stored text is refused too, even when that
        // form would pass.
        if (!check.domain || *check.domain != domain) return "site";
    }
    for (const std::string& package : rules.androidPackages()) {
        if (checkAndroidPackage(package)) return "app";
    }
    for (const std::string& path : rules.windowsExePaths()) {
        if (checkWindowsExePath(path)) return "program";
    }
    return std::nullopt;
}

}  // namespace vx
