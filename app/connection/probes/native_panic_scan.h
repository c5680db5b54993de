#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/core_client/vpn_core_api.h"

namespace vx {

// How much of a core log the crash scan reads: a crash leaves its marks at the start of the log.
inline constexpr std::size_t kNativePanicScanLimit = 65'536;

// Whether a log text shows a native crash of the core: one of "panic:", "sigsegv", "sigabrt",
// "segmentation violation", "nil pointer", "runtime error: invalid memory address", in any case.
bool looksLikeNativePanic(std::string_view text);

// Scans the first kNativePanicScanLimit bytes of the file at `path` (UTF-8). False for no path, an
// empty one, a missing or empty file, and any failure to read.
bool coreLogHasNativePanic(const std::optional<std::string>& path);

// The scan of the latest session log the core host names; never throws. For a core start that was
// never confirmed: true counts it as a crash, false as a start time-out.
QCoro::Task<bool> nativePanicInLastCoreLog(std::shared_ptr<VpnCoreApi> core);

}  // namespace vx
