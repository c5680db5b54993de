#include "app/connection/state/app_state.h"

namespace vx {

const ControllerProvider<VpnController> vpnProvider{
    [](const ProviderRef& ref) { return VpnController::create(ref.container()); }};

const StateProvider<std::optional<VpnMode>> restoredBaseModeProvider{
    [](const ProviderRef&) -> std::optional<VpnMode> { return std::nullopt; }};

}  // namespace vx
