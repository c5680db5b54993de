/*
 * Names an outcome by using its enum value as an index: applied is 2 and gives
 * "VpnExceptionsApplyOutcome.applied".
 */
#include "app/exceptions_runtime/vpn_exceptions_apply_outcome.h"

#include <array>

namespace vx {

std::string toString(VpnExceptionsApplyOutcome outcome) {
    // Must keep the enum's order; at() throws for a value beyond busy, 5.
    static constexpr std::array<const char*, 6> names{"notConnected", "alreadyApplied", "applied",
                                                      "rolledBack",   "failed",         "busy"};
    return std::string("VpnExceptionsApplyOutcome.") + names.at(static_cast<std::size_t>(outcome));
}

}  // namespace vx
