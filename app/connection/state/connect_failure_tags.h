#pragma once

#include <string>
#include <string_view>

#include "app/backend/api_exception.h"

namespace vx {

// Short tags of failures for diagnostic lines.
std::string connectFailureTag(const ApiException& failure);
std::string classifyApiFetchMessage(std::string_view message);

// A refusal by the platform rather than a fault of the core; `lowerCaseText` is already lower case.
bool isPlatformRefusalNotCoreFault(std::string_view lowerCaseText);

// What the start history records when the subscription path's core start fails.
enum class CoreStartFailureRecord {
    startTimeoutOrCrash,  // a crash when the last core log shows a native panic, else a start time-out
    nothing,              // the platform refused the tunnel
    coreCrash,
};
// `failureText` is the failure's text form ("VpnCoreException: ..." for the core client's).
CoreStartFailureRecord classifyCoreStartFailure(std::string_view failureText);

}  // namespace vx
