#pragma once
// Channels of the product that this platform keeps inert: the application names them, the host
// registers no handler for them, so every call fails at once with a missing handler.

#include <string_view>

namespace vx::contract {

namespace oem {
// Device description (phones).
inline constexpr std::string_view kChannel = "veltrix.device/oem";
}  // namespace oem

namespace diagnostic_bridge {
// The application's diagnostic handler; the executable never calls it here.
inline constexpr std::string_view kChannel = "veltrix.diag/bridge";
}  // namespace diagnostic_bridge

}  // namespace vx::contract
