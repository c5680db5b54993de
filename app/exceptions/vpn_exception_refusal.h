#pragma once
#include <optional>
#include <string>

#include "app/exceptions/vpn_exception_rules.h"

namespace vx {

// The kind of the first entry that may not leave the tunnel ("site", "app" or "program"), or none.
// A stored rule set is checked with this before any of it reaches the core.
std::optional<std::string> refusedExceptionItem(const VpnExceptionRules& rules);

}  // namespace vx
