/*
 * Builds the subscription record from a core configuration, a full VPN configuration or a cache
 * record, writes it in cache form and derives a rewritten variant. The JSON is held through shared
 * pointers to const, so records can share a document and a rewrite produces a new one. Wrong
 * top-level shapes end in SubscriptionFormatError, while missing labels fall back to defaults.
 * toCacheJson and fromCacheJson are a pair and must agree on the keys and on the offset passed in.
 */
#include "app/tunnel_config/subscription/subscription_config.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include <QString>

#include "app/tunnel_config/subscription/subscription_rewrites.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// One table serves both directions, so a new class needs an entry here and a larger array size.
// Without the entry deviceClassWireText would write it as "normal".
constexpr std::array<std::pair<DeviceClass, std::string_view>, 4> kDeviceClassTexts = {{
    {DeviceClass::normal, "normal"},
    {DeviceClass::redmiArmv7, "redmi_armv7"},
    {DeviceClass::miuiCompat, "miui_compat"},
    {DeviceClass::lowEnd, "low_end"},
}};

// A label as text: a string as it is, any other value in its JSON form.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Absent and null are treated alike. Any other value yields text, so a number 7 reads as "7".
std::optional<std::string> optionalText(const Json& object, std::string_view key) {
    const Json* value = memberAt(object, key);
    if (!value || value->is_null()) return std::nullopt;
    return textOf(*value);
}

// Marks outbounds that fromSingBox passes over when it picks the primary one. An outbound without
// a textual type is no helper and can be picked.
bool isHelperType(const Json& outbound) {
    const std::string* type = stringAt(outbound, "type");
    return type && (*type == "direct" || *type == "block" || *type == "dns" || *type == "selector");
}

}  // namespace

std::string_view deviceClassWireText(DeviceClass deviceClass) {
    for (const auto& [value, text] : kDeviceClassTexts)
        if (value == deviceClass) return text;
    return "normal";
}

std::optional<DeviceClass> deviceClassFromWireText(std::string_view text) {
    for (const auto& [value, wire] : kDeviceClassTexts)
        if (wire == text) return value;
    return std::nullopt;
}

QCoro::Task<DeviceCapability> currentDeviceCapability() { co_return DeviceCapability{}; }

std::string fnv1a64Hex(std::string_view text) {
    // The hash runs over UTF-16 units, not UTF-8 bytes, so outside ASCII it differs from the usual
    // byte-wise FNV-1a: "é" is one step with 0xE9 instead of two steps with 0xC3 and 0xA9.
    const QString units = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const QChar unit : units) {
        hash ^= unit.unicode();
        hash *= 0x100000001b3ULL;
    }
    // Clearing the top bit keeps the value within a signed 64-bit integer, so the first hex digit
    // is at most 7.
    hash &= 0x7fffffffffffffffULL;
    // Sixteen padded hex digits and the terminating zero.
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

SubscriptionConfig SubscriptionConfig::fromSingBox(std::shared_ptr<const Json> raw, std::string mode,
                                                   Clock::time_point now, SingBoxSource source) {
    if (!raw || !raw->is_object()) throw SubscriptionFormatError("the configuration is no JSON object");
    const Json* list = memberAt(*raw, "outbounds");
    if (list && !list->is_array()) throw SubscriptionFormatError("\"outbounds\" is no list");

    SubscriptionConfig config;
    const Json* primary = nullptr;
    if (list) {
        for (const Json& outbound : *list) {
            if (!outbound.is_object()) continue;
            // The first outbound that is no helper gives the node and protocol; later ones only
            // add their labels.
            if (!primary && !isHelperType(outbound)) primary = &outbound;
            const Json* tag = memberAt(outbound, "tag");
            const Json* type = memberAt(outbound, "type");
            // The label is the tag, else the type, else "?", so each outbound that is an object
            // adds exactly one entry.
            config.outbounds.push_back(tag && !tag->is_null() ? textOf(*tag)
                                       : type && !type->is_null() ? textOf(*type)
                                                                  : std::string("?"));
        }
    }
    // Stands in when no primary outbound exists: both lookups then miss and give "auto" and
    // "vless".
    const Json empty = Json::object();
    const Json& chosen = primary ? *primary : empty;
    config.node = optionalText(chosen, "tag").value_or("auto");
    config.protocol = optionalText(chosen, "type").value_or("vless");
    if (source.rawBody && !source.rawBody->empty()) config.rawHash = fnv1a64Hex(*source.rawBody);
    // An id inside the document wins over the one from the header, and "_vx_profile_id" is asked
    // before "_veltrix_profile_id".
    if (const std::string* id = stringAt(*raw, "_vx_profile_id")) {
        config.serverProfileId = *id;
    } else if (const std::string* legacyId = stringAt(*raw, "_veltrix_profile_id")) {
        config.serverProfileId = *legacyId;
    } else {
        config.serverProfileId = source.serverAnnouncedProfileIdFromHeader;
    }
    config.mode = std::move(mode);
    config.requestedDeviceClass = source.requestedDeviceClass;
    config.fetchedAt = now;
    // Moved only here, since the lines above still read through raw.
    config.raw = std::move(raw);
    return config;
}

SubscriptionConfig SubscriptionConfig::forFullVpn(std::shared_ptr<const Json> configuration,
                                                  std::optional<std::string> nodeId, Clock::time_point now) {
    SubscriptionConfig config;
    // A null configuration is accepted and leaves the outbound list empty.
    if (configuration) {
        const Json* list = memberAt(*configuration, "outbounds");
        // A null "outbounds" passes as absent; any other value that is no list is refused.
        if (list && !list->is_null() && !list->is_array()) throw SubscriptionFormatError("\"outbounds\" is no list");
        if (list && list->is_array()) {
            for (const Json& outbound : *list) {
                const std::string* tag = stringAt(outbound, "tag");
                if (tag && !tag->empty()) config.outbounds.push_back(*tag);
            }
        }
    }
    config.raw = std::move(configuration);
    // An empty id counts as none and gets the default name too.
    config.node = nodeId && !nodeId->empty() ? *nodeId : "fullvpn-1";
    config.protocol = "hysteria2";
    config.mode = "fullvpn";
    config.fetchedAt = now;
    return config;
}

Json SubscriptionConfig::toCacheJson(std::chrono::seconds localOffset) const {
    // Adding the offset and then formatting as UTC yields local wall time: 10:00 UTC with an
    // offset of three hours is written as 13:00. The "Z" has to go, because the text no longer
    // states UTC.
    std::string local = formatIsoUtc(fetchedAt + localOffset);
    if (!local.empty() && local.back() == 'Z') local.pop_back();
    Json cache = Json::object();
    cache["raw"] = raw ? *raw : Json::object();
    cache["node"] = node;
    cache["protocol"] = protocol;
    cache["mode"] = mode;
    cache["fetched_at"] = local;
    cache["outbounds"] = outbounds;
    // Optional members without a value are left out, and fromCacheJson reads a missing key back as
    // no value.
    if (rawHash) cache["raw_hash"] = *rawHash;
    if (requestedDeviceClass) cache["requested_device_class"] = std::string(deviceClassWireText(*requestedDeviceClass));
    if (serverProfileId) cache["server_profile_id"] = *serverProfileId;
    if (wgIni) cache["wg_ini"] = *wgIni;
    return cache;
}

SubscriptionConfig SubscriptionConfig::fromCacheJson(const Json& cache, Clock::time_point now,
                                                     std::chrono::seconds localOffset) {
    if (!cache.is_object()) throw SubscriptionFormatError("the cache record is no JSON object");
    SubscriptionConfig config;
    const Json* raw = memberAt(cache, "raw");
    if (raw && !raw->is_object()) throw SubscriptionFormatError("\"raw\" is no object");
    // A missing "raw" becomes an empty object, so a record read from the cache has a document to
    // point to.
    config.raw = std::make_shared<const Json>(raw ? *raw : Json::object());
    if (const Json* list = memberAt(cache, "outbounds")) {
        if (!list->is_array()) throw SubscriptionFormatError("\"outbounds\" is no list");
        for (const Json& label : *list) config.outbounds.push_back(textOf(label));
    }
    config.node = optionalText(cache, "node").value_or("");
    config.protocol = optionalText(cache, "protocol").value_or("");
    config.mode = optionalText(cache, "mode").value_or("");
    // Holds unless the record carries a time that can be parsed, so a damaged time does not reject
    // the record.
    config.fetchedAt = now;
    if (const std::string* text = stringAt(cache, "fetched_at")) {
        // The cache keeps wall time without a zone, written with the same offset.
        if (const auto parsed = parseIsoDateTime(*text, [localOffset](auto) { return localOffset; })) {
            config.fetchedAt = *parsed;
        }
    }
    config.rawHash = optionalText(cache, "raw_hash");
    config.serverProfileId = optionalText(cache, "server_profile_id");
    config.wgIni = optionalText(cache, "wg_ini");
    if (const std::string* wire = stringAt(cache, "requested_device_class")) {
        // An unknown text leaves the class unset instead of turning it into normal.
        config.requestedDeviceClass = deviceClassFromWireText(*wire);
    }
    return config;
}

SubscriptionConfig SubscriptionConfig::stripped(bool liteMode, Clock::time_point now) const {
    // A record with wgIni or without a document is returned as it is, since the rewrites below
    // work on the JSON.
    if (wgIni || !raw) return *this;
    std::shared_ptr<const Json> current = raw;
    // No result means that the rewrite had nothing to change and the document stays. The argument
    // is complete before current is replaced, so the document being read outlives the rewrite.
    const auto apply = [&current](std::optional<Json> rewritten) {
        if (rewritten) current = std::make_shared<const Json>(std::move(*rewritten));
    };
    // Each step works on the outcome of the steps before it, and the lite mode steps come before
    // the last two so that these see their changes.
    apply(stripDefaultInterface(*current));
    apply(stripCrashProneOutbounds(*current));
    apply(normaliseTunInbound(*current, liteMode));
    apply(blockQuicForCompat(*current));
    if (liteMode) {
        apply(forceTcpDefaultForCompat(*current));
        apply(rewriteHyToAutoForLegacyArm(*current));
    }
    apply(pruneUnreachableOutbounds(*current));
    apply(guardGamePool(*current));
    // Comparing pointers is enough, because apply replaces current only when a rewrite returned a
    // document. An unchanged record keeps its fetch time.
    if (current == raw) return *this;
    // Labels, node and protocol are derived anew, as the outbounds they came from may be gone from
    // the rewritten document.
    return fromSingBox(std::move(current), mode, now);
}

}  // namespace vx
