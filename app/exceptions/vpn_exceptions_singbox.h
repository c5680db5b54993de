#pragma once
// The user's exceptions as routing and DNS rules of the core's configuration.
#include <optional>
#include <string>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/foundation/json/json_types.h"

namespace vx {

// Writes the rules carried under "vx_vpn_exceptions" (`value`; null when there was none) into the
// configuration being converted for Windows. Throws SingboxFormatException: "Bad VPN exceptions",
// "Refused VPN exception " + kind, "The direct tag is taken", or for a tree of the wrong shape.
// Nothing is written before the rules have passed their checks.
void applyWindowsExceptions(Json& config, const Json& value, const std::string& exceptionResolver);

// The rules a held configuration was built with: its "vx_vpn_exceptions", else inferred.
std::optional<VpnExceptionRules> appliedExceptionsOf(const Json& config);
std::optional<VpnExceptionRules> exceptionsInAndroidConfig(const Json& config);

std::optional<Json> exceptionKeepRule(const VpnExceptionRules& rules);
Json exceptionRouteRule(const VpnExceptionRules& rules);
Json exceptionDnsKeepRules(const VpnExceptionRules& rules, const std::optional<std::string>& fakeIpTag,
                           const std::string& finalTag);
Json exceptionDnsRule(const VpnExceptionRules& rules);

}  // namespace vx
