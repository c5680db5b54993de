#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx {

// The mode the user asks for. `auto_` stands for the mode named "auto" (a C++ keyword).
enum class VpnMode { off, auto_, gamingFirst, vorn };

// The mode's one text form: stored as the last mode, compared by the watchdog, printed in lines.
std::string_view token(VpnMode mode);
// The mode parameter of a subscription fetch.
std::string_view subscriptionFetchParam(VpnMode mode);
// What this platform actually runs: every mode but `off` becomes `gamingFirst`.
VpnMode platformVpnMode(VpnMode mode);
// The first mode whose token equals the text; `off` for any other text and for none.
VpnMode vpnModeFromToken(std::optional<std::string_view> text);

// "VpnMode." + the value's name ("VpnMode.auto").
std::string toString(VpnMode mode);

}  // namespace vx
