#pragma once
// The event channel "veltrix.app/links": links handed over by later launches of the executable,
// each event one text (UTF-8, at most 32768 bytes). Links that arrive before the application
// listens are kept and sent when it does. The link the process itself was started with is not
// sent here: the application finds it among its entry arguments.

#include <string_view>

namespace vx::contract::app_links {

inline constexpr std::string_view kChannel = "veltrix.app/links";

}  // namespace vx::contract::app_links
