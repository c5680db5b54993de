#pragma once

#include <string>
#include <string_view>

namespace vx {

// The button the home screen offers beside an error text.
enum class VpnErrorAction { none, grantVpnPermission, openVpnSettings };

std::string_view actionName(VpnErrorAction action);
// "VpnErrorAction." + the value's name.
std::string toString(VpnErrorAction action);

}  // namespace vx
