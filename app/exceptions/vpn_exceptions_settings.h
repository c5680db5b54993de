#pragma once
// What the user chose on the exceptions screen, as stored.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_catalog.h"
#include "app/foundation/json/json_types.h"

namespace vx {

struct CustomSite {
    std::string domain;  // normalised when the site was added
    bool on = true;

    bool operator==(const CustomSite&) const = default;
    Json toJson() const;
    static std::optional<CustomSite> fromJson(const Json& value);
};

struct CustomApp {
    std::string id;  // the program path on Windows, the package id on the phone
    std::string label;
    bool on = true;

    bool operator==(const CustomApp&) const = default;
    Json toJson() const;
    static std::optional<CustomApp> fromJson(const Json& value);
};

// After a connect with the desired rules failed: their fingerprint and the rules that worked.
struct HeldBack {
    std::string failed;
    VpnExceptionRules good;

    Json toJson() const;
    static std::optional<HeldBack> fromJson(const Json& value);
};

// A value: edits (vpn_exceptions_model.h) return a changed copy.
struct VpnExceptionsSettings {
    std::optional<bool> masterChoice;
    std::optional<std::int64_t> initializedCatalogVersion;
    bool masterDefault = true;
    std::set<std::string> defaultOn;
    std::set<std::string> knownIds;
    std::vector<std::pair<std::string, bool>> overrides;  // in the order the user made them
    std::set<std::string> hidden;
    std::vector<CustomSite> sites;
    std::vector<CustomApp> apps;
    std::optional<HeldBack> held;

    bool masterOn() const;
    bool serviceEnabled(const CatalogService& service) const;
    bool isNew(const CatalogService& service) const;
    std::optional<bool> overrideFor(const std::string& id) const;

    Json toJson() const;
    std::string encode() const;
    // Anything unreadable reads as the empty settings value; unreadable parts are skipped.
    static VpnExceptionsSettings fromJson(const Json& value);
    static VpnExceptionsSettings decode(const std::optional<std::string>& text);
};

}  // namespace vx
