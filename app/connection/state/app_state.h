#pragma once

#include <optional>

#include "app/providers/provider_container.h"
#include "app/connection/controller/vpn_controller.h"
#include "app/connection/state/vpn_mode.h"
#include "app/connection/state/vpn_state.h"

namespace vx {

// The connection controller and its current state: screens read the state, the controller alone
// writes it.
extern const ControllerProvider<VpnController> vpnProvider;

// The base mode that start-up restore found, set once; the home screen rebuilds when it changes.
extern const StateProvider<std::optional<VpnMode>> restoredBaseModeProvider;

}  // namespace vx
