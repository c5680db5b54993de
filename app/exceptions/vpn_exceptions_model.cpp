/*
 * Derives rule sets from the user's settings and produces edited copies of those settings.
 * buildExceptionRules gathers candidates from the enabled catalog services and the user's own
 * entries, puts each through the check for its kind, and leaves the reduction to the
 * VpnExceptionRules constructor. narrowToDesired then cuts rules already applied down to what a
 * newer set still allows. Among the edits, initializeDefaults comes first: it records the
 * catalog's state once, and markCatalogSeen does nothing until that has happened.
 */
#include "app/exceptions/vpn_exceptions_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "app/exceptions/unicode_text.h"
#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exception_program_checks.h"

namespace vx {

namespace {

// Both rule builders report "nothing excepted" as none, never as an empty rule set.
std::optional<VpnExceptionRules> unlessEmpty(VpnExceptionRules rules) {
    if (rules.empty()) return std::nullopt;
    return rules;
}

}  // namespace

std::optional<VpnExceptionRules> buildExceptionRules(const VpnExceptionsSettings& settings,
                                                     const std::optional<std::set<std::string>>& installedPackages,
                                                     VpnExceptionsPlatform platform,
                                                     const VpnExceptionsCatalog& catalog,
                                                     const std::optional<std::string>& windowsDir) {
    if (!settings.masterOn()) return std::nullopt;
    const bool android = platform == VpnExceptionsPlatform::android;

    std::vector<std::string> domains;
    std::vector<std::string> packages;
    std::vector<std::string> programs;
    for (const CatalogService& service : catalog.services) {
        if (!settings.serviceEnabled(service)) continue;
        domains.insert(domains.end(), service.domains.begin(), service.domains.end());
        if (android) {
            for (const CatalogAndroidApp& app : service.androidApps) packages.push_back(app.package);
        }
    }
    for (const CustomSite& site : settings.sites) {
        if (site.on) domains.push_back(site.domain);
    }
    for (const CustomApp& app : settings.apps) {
        // One list holds both kinds of id; the platform alone decides whether an id is taken as a
        // package or as a program path.
        if (app.on) (android ? packages : programs).push_back(app.id);
    }

    std::vector<std::string> keptDomains;
    keptDomains.reserve(domains.size());
    for (const std::string& domain : domains) {
        // The normalised form, not the text as written: a capitalised or Cyrillic entry would
        // otherwise be refused when the configuration is converted for the core.
        if (auto check = checkExceptionDomain(domain); check.domain) keptDomains.push_back(std::move(*check.domain));
    }
    std::vector<std::string> keptPackages;
    if (android) {
        for (const std::string& package : packages) {
            if (checkAndroidPackage(package)) continue;
            // Without a list of installed packages this filter is skipped, whereas an empty list
            // drops every package.
            if (installedPackages && !installedPackages->count(package)) continue;
            keptPackages.push_back(package);
        }
    }
    std::vector<std::string> keptPrograms;
    if (platform == VpnExceptionsPlatform::windows) {
        for (const std::string& program : programs) {
            // The path is checked and passed on as written; the VpnExceptionRules constructor
            // normalises it.
            if (!checkWindowsExePath(program, windowsDir)) keptPrograms.push_back(program);
        }
    }
    return unlessEmpty(VpnExceptionRules(keptDomains, keptPackages, keptPrograms));
}

std::optional<VpnExceptionRules> narrowToDesired(const std::optional<VpnExceptionRules>& applied,
                                                 const std::optional<VpnExceptionRules>& desired) {
    // If either side is none, nothing is excepted by both, so nothing may stay outside the tunnel.
    if (!applied || !desired) return std::nullopt;

    // The views point into the strings of `desired`, which stays alive for the whole call.
    const std::unordered_set<std::string_view> desiredDomains(desired->domains().begin(), desired->domains().end());
    std::vector<std::string> domains;
    for (const std::string& domain : applied->domains()) {
        // The applied domain is what is kept: with "a.example.com" applied and "example.com"
        // desired, the result is "a.example.com". The other way round the applied domain is
        // dropped and the narrower desired one is not put in its place, because only applied
        // entries can enter the result.
        if (withinAnyDomain(domain, desiredDomains)) domains.push_back(domain);
    }

    const std::unordered_set<std::string> desiredPackages(desired->androidPackages().begin(),
                                                          desired->androidPackages().end());
    std::vector<std::string> packages;
    for (const std::string& package : applied->androidPackages()) {
        if (desiredPackages.count(package)) packages.push_back(package);
    }

    std::unordered_set<std::string> desiredPrograms;
    // Both sides are lower-cased for the comparison, as the process rules match paths in any
    // letter case. The applied spelling is the one returned. Packages, in contrast, must match
    // exactly.
    for (const std::string& path : desired->windowsExePaths()) desiredPrograms.insert(toLowerUnicode(path));
    std::vector<std::string> programs;
    for (const std::string& path : applied->windowsExePaths()) {
        if (desiredPrograms.count(toLowerUnicode(path))) programs.push_back(path);
    }
    return unlessEmpty(VpnExceptionRules(domains, packages, programs));
}

VpnExceptionsSettings initializeDefaults(const VpnExceptionsSettings& settings, bool masterDefault,
                                         const VpnExceptionsCatalog& catalog) {
    // Once a version is recorded, later calls change nothing, even with a newer catalog, so the
    // recorded defaults do not shift under the user.
    if (settings.initializedCatalogVersion) return settings;
    VpnExceptionsSettings out = settings;
    out.initializedCatalogVersion = catalog.version;
    out.masterDefault = masterDefault;
    // Only the recorded defaults start afresh; overrides, hidden services, sites, apps and an
    // explicit master choice carry over from `settings`.
    out.defaultOn.clear();
    out.knownIds.clear();
    for (const CatalogService& service : catalog.services) {
        if (service.usable()) out.defaultOn.insert(service.id);
        // Services that are not usable become known too, but not on by default. If one gains
        // domains later, isNew() does not report it and it stays off until the user switches it
        // on.
        out.knownIds.insert(service.id);
    }
    return out;
}

VpnExceptionsSettings resetToDefaults(bool masterDefault, const VpnExceptionsCatalog& catalog) {
    // The blank value has no recorded version, so initializeDefaults runs in full. The user's own
    // sites, apps, overrides, hidden services and held rules are all gone from the result.
    return initializeDefaults(VpnExceptionsSettings{}, masterDefault, catalog);
}

VpnExceptionsSettings markCatalogSeen(const VpnExceptionsSettings& settings, const VpnExceptionsCatalog& catalog) {
    // Known ids recorded before initialisation would be lost anyway, since initializeDefaults
    // clears them.
    if (!settings.initializedCatalogVersion) return settings;
    VpnExceptionsSettings out = settings;
    // Only knownIds grows. A service first seen here is not added to defaultOn, so without an
    // override it stays off.
    for (const CatalogService& service : catalog.services) out.knownIds.insert(service.id);
    return out;
}

VpnExceptionsSettings hideService(const VpnExceptionsSettings& settings, const std::string& id) {
    VpnExceptionsSettings out = settings;
    // An existing override is left in place; serviceEnabled() looks at `hidden` first, so hiding
    // alone switches the service off.
    out.hidden.insert(id);
    return out;
}

VpnExceptionsSettings setServiceEnabled(const VpnExceptionsSettings& settings, const std::string& id, bool on) {
    VpnExceptionsSettings out = settings;
    // Changing the entry in place keeps its position and avoids a second one for the same id,
    // which overrideFor() would not see because it stops at the first match.
    const auto it = std::find_if(out.overrides.begin(), out.overrides.end(), [&](const auto& e) { return e.first == id; });
    if (it != out.overrides.end()) {
        it->second = on;
    } else {
        out.overrides.emplace_back(id, on);
    }
    return out;
}

}  // namespace vx
