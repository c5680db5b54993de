#pragma once

#include <string_view>

namespace vx {

enum class SfxKind { vpnConnect, vpnDisconnect, buttonTap };

// The sound's packaged file, inside the application's asset folder "assets/".
constexpr std::string_view asset(SfxKind kind) {
    switch (kind) {
        case SfxKind::vpnConnect:
            return "audio/vpn_connect.mp3";
        case SfxKind::vpnDisconnect:
            return "audio/vpn_disconnect.mp3";
        case SfxKind::buttonTap:
            break;
    }
    return "audio/button_tap.mp3";
}

}  // namespace vx
