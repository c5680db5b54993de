#pragma once

#include <optional>
#include <string>

// A record that holds a JSON value needs the whole type.
#include "app/foundation/json/json.h"
#include "app/tunnel_config/full_vpn/fullvpn_runtime_config.h"

namespace vx {

enum class FullVpnPrepareState { failClosed, prepared };

// What preparing a Full VPN connect gave: a built configuration with the issued body it came
// from, or fail-closed with a status word (nothing is started from it).
struct FullVpnPrepareOutcome {
    FullVpnPrepareState state = FullVpnPrepareState::failClosed;
    std::optional<std::string> status;
    std::optional<FullVpnRuntimeConfig> config;
    std::optional<Json> body;
    bool fromCache = false;

    static FullVpnPrepareOutcome prepared(FullVpnRuntimeConfig config, bool fromCache, Json body) {
        return {FullVpnPrepareState::prepared, std::nullopt, std::move(config), std::move(body), fromCache};
    }
    static FullVpnPrepareOutcome failClosed(std::optional<std::string> status) {
        return {FullVpnPrepareState::failClosed, std::move(status), std::nullopt, std::nullopt, false};
    }
    bool isPrepared() const { return state == FullVpnPrepareState::prepared; }
    // "null" when there is no status.
    std::string statusText() const { return status.value_or("null"); }
    // "FullVpnPrepareOutcome(state=prepared, fromCache, FullVpnRuntimeConfig(...))",
    // "FullVpnPrepareOutcome(state=failClosed, status=rate_limited)".
    std::string text() const;
};

const char* fullVpnPrepareStateName(FullVpnPrepareState state);

}  // namespace vx
