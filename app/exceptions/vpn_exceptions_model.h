#pragma once
// The rules wanted by the user's settings, the part of applied rules still wanted, and the edits
// of the settings. Every function returns a new value and leaves its arguments alone.
#include <optional>
#include <set>
#include <string>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_catalog.h"
#include "app/exceptions/vpn_exceptions_platform.h"
#include "app/exceptions/vpn_exceptions_settings.h"

namespace vx {

// None when the master switch is off or nothing passes the checks. Domains go in normalised.
// Programs are checked against `windowsDir` (checkWindowsExePath), the same folder the screen's
// program check uses, so a program it accepted is never dropped here.
std::optional<VpnExceptionRules> buildExceptionRules(const VpnExceptionsSettings& settings,
                                                     const std::optional<std::set<std::string>>& installedPackages,
                                                     VpnExceptionsPlatform platform,
                                                     const VpnExceptionsCatalog& catalog,
                                                     const std::optional<std::string>& windowsDir = std::nullopt);

// What of `applied` is still covered by `desired`; never lets more out of the tunnel than either.
std::optional<VpnExceptionRules> narrowToDesired(const std::optional<VpnExceptionRules>& applied,
                                                 const std::optional<VpnExceptionRules>& desired);

VpnExceptionsSettings initializeDefaults(const VpnExceptionsSettings& settings, bool masterDefault,
                                         const VpnExceptionsCatalog& catalog);
VpnExceptionsSettings resetToDefaults(bool masterDefault, const VpnExceptionsCatalog& catalog);
VpnExceptionsSettings markCatalogSeen(const VpnExceptionsSettings& settings, const VpnExceptionsCatalog& catalog);
VpnExceptionsSettings hideService(const VpnExceptionsSettings& settings, const std::string& id);
VpnExceptionsSettings setServiceEnabled(const VpnExceptionsSettings& settings, const std::string& id, bool on);

}  // namespace vx
