/*
 * Keeps a finished configuration together with its node id and answers questions about it. The
 * counts and the final route are read from the JSON at each call, so nothing has to be kept in
 * step, and toString joins them into one line. The fingerprint is taken over a redacted copy built
 * recursively, which leaves the stored configuration intact.
 */
#include "app/tunnel_config/full_vpn/fullvpn_runtime_config.h"

#include <array>
#include <string_view>

#include "app/foundation/json/fingerprint.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

bool isSecretKey(std::string_view key) {
    static constexpr std::array<std::string_view, 10> kSecretKeys = {
        "uuid", "password", "token", "private_key", "psk", "auth", "auth_str", "certificate", "key", "users"};
    for (std::string_view secret : kSecretKeys) {
        if (key == secret) return true;
    }
    return false;
}

// When arrayAt finds no list the count is 0, the same as for an empty list.
int listLength(const Json& config, std::string_view key) {
    const Json* list = arrayAt(config, key);
    return list ? static_cast<int>(list->size()) : 0;
}

}  // namespace

FullVpnRuntimeConfig::FullVpnRuntimeConfig(Json config, std::optional<std::string> nodeId)
    : _config(std::move(config)), _nodeId(std::move(nodeId)) {}

Json FullVpnRuntimeConfig::_redact(const Json& value) {
    if (value.is_object()) {
        Json out = Json::object();
        for (const auto& [key, member] : value.items()) {
            // A secret key loses its whole value whatever its type, so a "users" array collapses
            // into one string and nothing beneath it is visited. Adding or removing such a key
            // still changes the fingerprint.
            out[key] = isSecretKey(key) ? Json("<redacted>") : _redact(member);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& element : value) out.push_back(_redact(element));
        return out;
    }
    return value;
}

std::string FullVpnRuntimeConfig::fingerprint() const { return jsonFingerprint(_redact(_config)); }

std::optional<std::string> FullVpnRuntimeConfig::routeFinal() const {
    // A missing route and a missing "final" both give no value, which toString prints as "null".
    const Json* route = objectAt(_config, "route");
    const std::string* final = route ? stringAt(*route, "final") : nullptr;
    return final ? std::optional<std::string>(*final) : std::nullopt;
}

int FullVpnRuntimeConfig::inboundCount() const { return listLength(_config, "inbounds"); }

int FullVpnRuntimeConfig::outboundCount() const { return listLength(_config, "outbounds"); }

std::string FullVpnRuntimeConfig::toString() const {
    return "FullVpnRuntimeConfig(node=" + _nodeId.value_or("?") + ", inbounds=" + std::to_string(inboundCount()) +
           ", outbounds=" + std::to_string(outboundCount()) + ", final=" + routeFinal().value_or("null") + ")";
}

}  // namespace vx
