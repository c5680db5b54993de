#pragma once

#include <optional>
#include <string>

namespace vx {

// The notice beside "connected" for what the host says of the tunnel's DNS rule; none when the
// rule is in place or nothing is known.
std::optional<std::string> dnsPolicyNotice(const std::string& ruleState);

}  // namespace vx
