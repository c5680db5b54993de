/*
 * Picks the connect button's caption and look by plain lookup from status and mode. Status is
 * judged first; the mode then decides the caption while connecting or at rest, and the ring colour
 * in every status but connected. Nothing is stored, so equal inputs give equal results.
 */
#include "app/screen_models/connect_button.h"

namespace vx {

std::string ctaLabelFor(ConnectionStatus status, VpnMode mode) {
    switch (status) {
        case ConnectionStatus::connecting:
            if (mode == VpnMode::gamingFirst) return "ПОДКЛЮЧАЕМ FULL VPN…";
            if (mode == VpnMode::vorn) return "ПОДКЛЮЧАЕМ VELTRIX…";
            return "ПОДКЛЮЧАЕМ…";
        case ConnectionStatus::connected:
        case ConnectionStatus::reconnecting:
            return "ОТКЛЮЧИТЬ";
        // An error reads like disconnected, so the caption offers a new start: error with auto_
        // gives "ЗАПУСТИТЬ AUTO".
        case ConnectionStatus::disconnected:
        case ConnectionStatus::error:
            break;
    }
    switch (mode) {
        case VpnMode::vorn:
            return "В БОЙ";
        case VpnMode::gamingFirst:
            return "ЗАПУСТИТЬ FULL VPN";
        case VpnMode::auto_:
            return "ЗАПУСТИТЬ AUTO";
        case VpnMode::off:
            break;
    }
    return "ВЫБЕРИТЕ РЕЖИМ";
}

namespace {

std::string ringColourFor(VpnMode mode) {
    switch (mode) {
        case VpnMode::vorn:
            return "gold";
        case VpnMode::gamingFirst:
            return "purple";
        case VpnMode::auto_:
            return "cyan";
        case VpnMode::off:
            break;
    }
    return "dim";
}

}  // namespace

ConnectButtonLook connectButtonLook(ConnectionStatus status, VpnMode mode) {
    if (status == ConnectionStatus::connected) {
        return {"connected", "check", true, true, "green"};
    }
    if (status == ConnectionStatus::connecting) {
        return {"idle", "spinner", false, false, ringColourFor(mode)};
    }
    // Disconnected, error and reconnecting all land here: the idle disc with a bolt, open to taps.
    return {"idle", "bolt", false, true, ringColourFor(mode)};
}

}  // namespace vx
