#pragma once

#include <string_view>

namespace vx {

inline constexpr std::string_view kProductName = "Veltrix";
// The one version of the application: the User-Agent, the update check and the screens show it.
inline constexpr std::string_view kAppVersion = "0.4.14-preview41";

}  // namespace vx
