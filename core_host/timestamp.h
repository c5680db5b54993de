#pragma once

#include <string>

#include "platform/clock/clock.h"

namespace vx::host {

// Local time as "%Y%m%d-%H%M%S" (the file stamp) or "%Y-%m-%d %H:%M:%S.mmm" (the line stamp),
// from one fresh reading of the clock.
std::string FormatTimestamp(platform::Clock& clock, bool fileStamp);

}  // namespace vx::host
