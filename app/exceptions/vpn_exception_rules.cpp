#include "app/exceptions/vpn_exception_rules.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/foundation/json/fingerprint.h"
#include "app/foundation/text/utf16_order.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// Advertising, pixel and visit-counter hosts of large Russian web services.
constexpr std::array<std::string_view, 20> kKeepInTunnelHosts = {
    "top-fwz1.mail.ru", "ad.mail.ru",      "rs.mail.ru",     "r3.mail.ru",      "ads.vk.com",
    "ad.vk.com",        "stats.vk.com",    "ad.ok.ru",       "stats.ok.ru",     "mc.yandex.ru",
    "an.yandex.ru",     "yabs.yandex.ru",  "mc.yandex.com",  "adfox.yandex.ru", "ad.mts.ru",
    "adv.mts.ru",       "counter.yadro.ru", "counter.rambler.ru", "ssp.rambler.ru", "top100.rambler.ru",
};

std::vector<std::string> uniqueSorted(std::vector<std::string> items) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    unique.reserve(items.size());
    for (std::string& item : items) {
        if (seen.insert(item).second) unique.push_back(std::move(item));
    }
    sortByUtf16(unique);
    return unique;
}

std::string normalisedDomain(const std::string& domain) {
    DomainCheck check = checkExceptionDomain(domain);
    return check.domain ? std::move(*check.domain) : domain;
}

// Shortest first; a domain is dropped when one of its dot-suffixes (itself included) was kept.
std::vector<std::string> minimalSuffixes(const std::vector<std::string>& domains) {
    std::vector<std::string> candidates;
    candidates.reserve(domains.size());
    for (const std::string& d : domains) candidates.push_back(normalisedDomain(d));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::unordered_set<std::string_view> kept;
    std::vector<std::string> result;
    for (const std::string& domain : candidates) {
        if (withinAnyDomain(domain, kept)) continue;
        kept.insert(domain);
        result.push_back(domain);
    }
    sortByUtf16(result);
    return result;
}

std::vector<std::string> textItems(const Json& object, const char* key) {
    std::vector<std::string> items;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return items;
    for (const Json& item : *it) {
        if (item.is_string()) items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace

VpnExceptionRules::VpnExceptionRules(const std::vector<std::string>& domains,
                                     const std::vector<std::string>& androidPackages,
                                     const std::vector<std::string>& windowsExePaths)
    : _domains(minimalSuffixes(domains)), _androidPackages(uniqueSorted(androidPackages)) {
    std::vector<std::string> paths;
    paths.reserve(windowsExePaths.size());
    for (const std::string& p : windowsExePaths) paths.push_back(normalizeWindowsExePath(p));
    _windowsExePaths = uniqueSorted(std::move(paths));
}

std::optional<VpnExceptionRules> VpnExceptionRules::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return VpnExceptionRules(textItems(value, "domains"), textItems(value, "android"), textItems(value, "windows"));
}

Json VpnExceptionRules::toJson() const {
    return Json{{"domains", _domains}, {"android", _androidPackages}, {"windows", _windowsExePaths}};
}

std::string VpnExceptionRules::fingerprint() const { return jsonFingerprint(toJson()); }

std::vector<std::string> VpnExceptionRules::keepInTunnel() const {
    std::vector<std::string> hosts;
    if (_domains.empty()) return hosts;
    const std::unordered_set<std::string_view> domains(_domains.begin(), _domains.end());
    for (std::string_view host : kKeepInTunnelHosts) {
        if (withinAnyDomain(host, domains)) hosts.emplace_back(host);
    }
    return hosts;
}

bool operator==(const VpnExceptionRules& a, const VpnExceptionRules& b) {
    return a._domains == b._domains && a._androidPackages == b._androidPackages &&
           a._windowsExePaths == b._windowsExePaths;
}

}  // namespace vx
