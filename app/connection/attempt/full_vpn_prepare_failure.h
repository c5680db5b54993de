#pragma once

#include <optional>
#include <string>

#include "app/backend/api_exception.h"

namespace vx {

// The classified failure with its user text for a prepare that gave no configuration.
ApiException fullVpnPrepareFailure(const std::optional<std::string>& status);
// The statuses that withdraw what was issued to the account.
bool isFullVpnDenial(const std::optional<std::string>& status);

}  // namespace vx
