/*
 * Gives each VpnErrorAction its text by array position, so the names must follow the order in
 * which the enum declares them.
 */
#include "app/connection/state/vpn_error_action.h"

#include <array>

namespace vx {

std::string_view actionName(VpnErrorAction action) {
    static constexpr std::array<std::string_view, 3> kNames{"none", "grantVpnPermission", "openVpnSettings"};
    return kNames[static_cast<std::size_t>(action)];
}

std::string toString(VpnErrorAction action) { return "VpnErrorAction." + std::string(actionName(action)); }

}  // namespace vx
