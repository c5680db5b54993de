/*
 * Converts the user's exception choices to and from stored JSON and works out what they amount to.
 * encode writes toJson as canonical text; decode parses stored text as untrusted and hands it to
 * fromJson, which skips unreadable parts instead of failing. The queries put the user's explicit
 * choices above the defaults recorded at initialisation, so an unset choice or a missing override
 * means "not chosen" and not "off". Keys and defaults in toJson and fromJson must therefore be
 * changed together.
 */
#include "app/exceptions/vpn_exceptions_settings.h"

#include <algorithm>

#include "app/foundation/json/json.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/text/utf16_order.h"

namespace vx {

namespace {

// std::set orders by bytes, which differs from UTF-16 order beyond U+FFFF: in UTF-8, U+FF01 (first
// byte EF) comes before U+1F600 (F0), but in UTF-16 the latter starts with D83D and comes first.
// Hence the second sort.
Json sortedList(const std::set<std::string>& items) {
    std::vector<std::string> list(items.begin(), items.end());
    sortByUtf16(list);
    return list;
}

std::set<std::string> textSet(const Json& object, const char* key) {
    std::set<std::string> out;
    if (const Json* list = arrayAt(object, key)) {
        for (const Json& item : *list) {
            if (const std::string* s = strictString(item)) out.insert(*s);
        }
    }
    return out;
}

// Only an explicit false switches an entry off.
bool onUnlessFalse(const Json& object) {
    const Json* on = memberAt(object, "on");
    // A missing member, a null or the number 0 all count as on.
    return !(on && on->is_boolean() && !on->get<bool>());
}

template <typename Item>
std::vector<Item> readItems(const Json& object, const char* key) {
    std::vector<Item> out;
    if (const Json* list = arrayAt(object, key)) {
        for (const Json& entry : *list) {
            // An entry that cannot be read is dropped on its own; the others keep their order.
            if (auto item = Item::fromJson(entry)) out.push_back(std::move(*item));
        }
    }
    return out;
}

}  // namespace

Json CustomSite::toJson() const { return Json{{"d", domain}, {"on", on}}; }

std::optional<CustomSite> CustomSite::fromJson(const Json& value) {
    const std::string* d = stringAt(value, "d");
    if (!d) return std::nullopt;
    return CustomSite{*d, onUnlessFalse(value)};
}

Json CustomApp::toJson() const { return Json{{"id", id}, {"l", label}, {"on", on}}; }

std::optional<CustomApp> CustomApp::fromJson(const Json& value) {
    const std::string* id = stringAt(value, "id");
    if (!id) return std::nullopt;
    const std::string* label = stringAt(value, "l");
    // Only the id is required; without a label the id is shown in its place.
    return CustomApp{*id, label ? *label : *id, onUnlessFalse(value)};
}

Json HeldBack::toJson() const { return Json{{"failed", failed}, {"good", good.toJson()}}; }

std::optional<HeldBack> HeldBack::fromJson(const Json& value) {
    const std::string* failed = stringAt(value, "failed");
    const Json* good = memberAt(value, "good");
    // Half a record reads as none: the fingerprint and the working rules are only kept together.
    // An empty object for "good" is accepted and means an empty rule set.
    if (!failed || !good) return std::nullopt;
    auto rules = VpnExceptionRules::fromJson(*good);
    if (!rules) return std::nullopt;
    return HeldBack{*failed, std::move(*rules)};
}

bool VpnExceptionsSettings::masterOn() const {
    // An explicit choice wins even before initialisation. Without one, settings that were never
    // initialised are off, although masterDefault itself starts as true.
    if (masterChoice) return *masterChoice;
    if (!initializedCatalogVersion) return false;
    return masterDefault;
}

std::optional<bool> VpnExceptionsSettings::overrideFor(const std::string& id) const {
    const auto it = std::find_if(overrides.begin(), overrides.end(), [&](const auto& entry) { return entry.first == id; });
    if (it == overrides.end()) return std::nullopt;
    return it->second;
}

bool VpnExceptionsSettings::serviceEnabled(const CatalogService& service) const {
    // Being hidden or having nothing to except outranks an override, so a service the user
    // switched on is still off once hidden.
    if (!service.usable() || hidden.count(service.id)) return false;
    if (const auto choice = overrideFor(service.id)) return *choice;
    return defaultOn.count(service.id) > 0;
}

bool VpnExceptionsSettings::isNew(const CatalogService& service) const {
    // Before initialisation nothing is new; otherwise the whole catalog would be.
    return initializedCatalogVersion.has_value() && !knownIds.count(service.id);
}

Json VpnExceptionsSettings::toJson() const {
    Json out = Json::object();
    out["v"] = 1;
    // An unset choice is written by leaving its key out, so that it reads back as unset and not as
    // false.
    if (masterChoice) out["master"] = *masterChoice;
    if (initializedCatalogVersion) out["init"] = *initializedCatalogVersion;
    // True is what fromJson assumes for a missing key, so only false needs writing.
    if (!masterDefault) out["master_default"] = false;
    out["default_on"] = sortedList(defaultOn);
    out["known"] = sortedList(knownIds);
    Json overridesJson = Json::object();
    for (const auto& [id, on] : overrides) overridesJson[id] = on;
    out["overrides"] = std::move(overridesJson);
    out["hidden"] = sortedList(hidden);
    Json sitesJson = Json::array();
    for (const CustomSite& site : sites) sitesJson.push_back(site.toJson());
    out["sites"] = std::move(sitesJson);
    Json appsJson = Json::array();
    for (const CustomApp& app : apps) appsJson.push_back(app.toJson());
    out["apps"] = std::move(appsJson);
    if (held) out["held"] = held->toJson();
    return out;
}

std::string VpnExceptionsSettings::encode() const { return canonicalJson(toJson()); }

VpnExceptionsSettings VpnExceptionsSettings::fromJson(const Json& value) {
    VpnExceptionsSettings s;
    if (!value.is_object()) return s;
    if (const Json* master = memberAt(value, "master")) s.masterChoice = strictBool(*master);
    if (const Json* init = memberAt(value, "init")) s.initializedCatalogVersion = strictInt(*init);
    const Json* masterDefault = memberAt(value, "master_default");
    s.masterDefault = !(masterDefault && masterDefault->is_boolean() && !masterDefault->get<bool>());
    s.defaultOn = textSet(value, "default_on");
    s.knownIds = textSet(value, "known");
    if (const Json* overrides = objectAt(value, "overrides")) {
        for (const auto& [id, on] : overrides->items()) {
            // An override that is not a boolean is skipped, which puts that service back on its
            // recorded default.
            if (on.is_boolean()) s.overrides.emplace_back(id, on.get<bool>());
        }
    }
    s.hidden = textSet(value, "hidden");
    s.sites = readItems<CustomSite>(value, "sites");
    s.apps = readItems<CustomApp>(value, "apps");
    if (const Json* held = memberAt(value, "held")) s.held = HeldBack::fromJson(*held);
    return s;
}

VpnExceptionsSettings VpnExceptionsSettings::decode(const std::optional<std::string>& text) {
    // No text and empty text both give blank settings, for which masterOn() is false.
    if (!text || text->empty()) return {};
    // A failed parse is turned into a discarded value, so the single test below covers both ways
    // of failing.
    const Json parsed = decodeUntrustedJson(*text).value_or(Json(Json::value_t::discarded));
    if (parsed.is_discarded()) return {};
    return fromJson(parsed);
}

}  // namespace vx
