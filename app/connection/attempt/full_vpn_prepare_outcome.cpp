/*
 * Renders a prepare outcome as one line of text, appending only the parts that are present, so a
 * fail-closed outcome without a status prints "FullVpnPrepareOutcome(state=failClosed)".
 */
#include "app/connection/attempt/full_vpn_prepare_outcome.h"

namespace vx {

const char* fullVpnPrepareStateName(FullVpnPrepareState state) {
    return state == FullVpnPrepareState::prepared ? "prepared" : "failClosed";
}

std::string FullVpnPrepareOutcome::text() const {
    std::string out = std::string("FullVpnPrepareOutcome(state=") + fullVpnPrepareStateName(state);
    if (status) out += ", status=" + *status;
    if (fromCache) out += ", fromCache";
    if (config) out += ", " + config->toString();
    return out + ")";
}

}  // namespace vx
