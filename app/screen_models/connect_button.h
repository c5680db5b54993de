#pragma once

#include <string>

#include "app/connection/state/connection_status.h"
#include "app/connection/state/vpn_mode.h"

namespace vx {

// The caption of the connect button for a status and the mode shown beside it.
std::string ctaLabelFor(ConnectionStatus status, VpnMode mode);

// How the connect button looks for the status it is handed. Colours are palette words.
struct ConnectButtonLook {
    std::string disc;    // "connected" (green to cyan) or "idle" (gold to orange)
    std::string centre;  // "check", "spinner" or "bolt"
    bool breathes = false;
    bool tappable = true;
    std::string ringColour;

    bool operator==(const ConnectButtonLook&) const = default;
};

ConnectButtonLook connectButtonLook(ConnectionStatus status, VpnMode mode);

}  // namespace vx
