#pragma once

#include <optional>
#include <string>

#include "app/connection/state/vpn_state.h"
#include "app/screen_models/connect_button.h"

namespace vx {

// What the home screen shows for one connection state. The home screen always asks for Full VPN.
struct HomeView {
    static constexpr VpnMode kHomeMode = VpnMode::gamingFirst;

    VpnMode shownMode = kHomeMode;
    std::string caption;
    // Connected but unproven is handed to the button as reconnecting: it keeps its idle look.
    ConnectionStatus buttonStatus = ConnectionStatus::disconnected;
    ConnectButtonLook button;
    // The hint card above the button; none hides it.
    std::optional<std::string> hintTitle;
    std::string hintText;
    std::string hintIcon;
    // The small line under the picker while connecting; none hides it.
    std::optional<std::string> statusLine;
    std::optional<std::string> errorMessage;
    std::optional<std::string> errorActionLabel;
    bool daysCardOn = false;

    bool operator==(const HomeView&) const = default;
};

HomeView homeViewFor(const VpnState& state);

// The hint card's title and text for an unchanged status, a mode, the caption and whether an
// error message is present; none when the card shows nothing.
struct HintCard {
    std::string icon;
    std::string title;
    std::string text;
    bool operator==(const HintCard&) const = default;
};
std::optional<HintCard> accessVsTunnelCard(ConnectionStatus status, VpnMode mode, const std::string& caption,
                                           bool errorPresent);

}  // namespace vx
