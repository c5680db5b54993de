/*
 * Translates between core states and text in both directions, using fixed tables.
 */
#include "app/core_client/vpn_core_state.h"

#include <array>
#include <utility>

#include "contract/events_channel.h"

namespace vx {

std::string_view stateName(VpnCoreState state) {
    // The enum's number is the index, so the names must stand in the enum's order, and a new state
    // needs its entry here.
    static constexpr std::array<std::string_view, 10> kNames{
        "idle", "starting", "running", "recovering", "stopping", "error", "revoked", "networkLost", "networkRestored",
        "verifying"};
    return kNames[static_cast<std::size_t>(state)];
}

std::string toString(VpnCoreState state) { return "VpnCoreState." + std::string(stateName(state)); }

VpnCoreState vpnCoreStateFromNative(std::optional<std::string_view> text) {
    // The recovery texts a host may send beside the plain ones; anything else (the recovery failure
    // texts and "error" among them) is an error.
    namespace events = contract::events;
    // Two texts lead to running, so a report of a finished recovery also confirms a start that is
    // waiting for "running".
    static constexpr std::array<std::pair<std::string_view, VpnCoreState>, 10> kTexts{{
        {events::kIdle, VpnCoreState::idle},
        {events::kStarting, VpnCoreState::starting},
        {events::kRunning, VpnCoreState::running},
        {events::kStopping, VpnCoreState::stopping},
        {events::kRevoked, VpnCoreState::revoked},
        {events::kRecovering, VpnCoreState::recovering},
        {events::kNetworkLost, VpnCoreState::networkLost},
        {events::kNetworkRestored, VpnCoreState::networkRestored},
        {events::kVerifying, VpnCoreState::verifying},
        {events::kRecovered, VpnCoreState::running},
    }};
    if (text) {
        for (const auto& [native, state] : kTexts) {
            // The match is exact, including upper and lower case.
            if (native == *text) {
                return state;
            }
        }
    }
    // Missing and unknown texts end here, so a state the client does not know is treated as a
    // failure rather than ignored.
    return VpnCoreState::error;
}

}  // namespace vx
