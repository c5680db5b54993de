/*
 * Carries one report from the core: its state, error unless set, and an optional text.
 */
#pragma once

#include <optional>
#include <string>

#include "app/core_client/vpn_core_state.h"

namespace vx {

struct VpnCoreEvent {
    VpnCoreState state = VpnCoreState::error;
    std::optional<std::string> message;

    friend bool operator==(const VpnCoreEvent&, const VpnCoreEvent&) = default;
};

}  // namespace vx
