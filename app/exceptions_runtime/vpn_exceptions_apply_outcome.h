#pragma once

#include <string>

namespace vx {

// What re-applying the exceptions to the running tunnel came to.
enum class VpnExceptionsApplyOutcome { notConnected, alreadyApplied, applied, rolledBack, failed, busy };

// "VpnExceptionsApplyOutcome." + the value's name.
std::string toString(VpnExceptionsApplyOutcome outcome);

}  // namespace vx
