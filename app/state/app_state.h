#pragma once

#include <optional>

#include "app/state/providers/provider_container.h"
#include "app/state/vpn_controller.h"
#include "app/state/vpn_mode.h"
#include "app/state/vpn_state.h"

namespace vx {

// The connection controller and its current state: screens read the state, the controller alone
// writes it.
inline const ControllerProvider<VpnController> vpnProvider{
    [](const ProviderRef& ref) { return VpnController::create(ref.container()); }};

// The base mode that start-up restore found, set once; the home screen rebuilds when it changes.
inline const StateProvider<std::optional<VpnMode>> restoredBaseModeProvider{
    [](const ProviderRef&) -> std::optional<VpnMode> { return std::nullopt; }};

}  // namespace vx
