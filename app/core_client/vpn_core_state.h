#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The state of the native core, in this order.
enum class VpnCoreState { idle, starting, running, recovering, stopping, error, revoked, networkLost, networkRestored, verifying };

// The value's name ("networkLost").
std::string_view stateName(VpnCoreState state);
// "VpnCoreState." + the value's name.
std::string toString(VpnCoreState state);
// The host's state text, compared exactly; an unknown text, or none, is `error`.
VpnCoreState vpnCoreStateFromNative(std::optional<std::string_view> text);

}  // namespace vx
