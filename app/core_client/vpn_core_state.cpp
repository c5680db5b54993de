#include "app/core_client/vpn_core_state.h"

#include <array>
#include <utility>

namespace vx {

std::string_view stateName(VpnCoreState state) {
    static constexpr std::array<std::string_view, 10> kNames{
        "idle", "starting", "running", "recovering", "stopping", "error", "revoked", "networkLost", "networkRestored",
        "verifying"};
    return kNames[static_cast<std::size_t>(state)];
}

std::string toString(VpnCoreState state) { return "VpnCoreState." + std::string(stateName(state)); }

VpnCoreState vpnCoreStateFromNative(std::optional<std::string_view> text) {
    // The recovery texts a host may send beside the plain ones; anything else is an error.
    static constexpr std::array<std::pair<std::string_view, VpnCoreState>, 10> kTexts{{
        {"idle", VpnCoreState::idle},
        {"starting", VpnCoreState::starting},
        {"running", VpnCoreState::running},
        {"stopping", VpnCoreState::stopping},
        {"revoked", VpnCoreState::revoked},
        {"recovering", VpnCoreState::recovering},
        {"network_lost", VpnCoreState::networkLost},
        {"network_restored", VpnCoreState::networkRestored},
        {"verifying", VpnCoreState::verifying},
        {"recovered", VpnCoreState::running},
    }};
    if (text) {
        for (const auto& [native, state] : kTexts) {
            if (native == *text) {
                return state;
            }
        }
    }
    return VpnCoreState::error;
}

}  // namespace vx
