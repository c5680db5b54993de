/*
 * Looks for crash marks in the core's log in three layers: the coroutine asks the core for the
 * path, the file step reads a bounded start of it, and the text step searches that for markers.
 * Each layer answers false when it has nothing to go on, so false means "no crash seen", not "no
 * crash".
 */
#include "app/connection/probes/native_panic_scan.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "bounded_input/bounded_file.h"
#include "engine/utf8_path.h"

namespace vx {
namespace {

// Entries must be in lower case: the text is folded before the search, so "SIGSEGV" is found as
// "sigsegv" but a marker with a capital would never match.
constexpr std::array<std::string_view, 6> kMarkers = {
    "panic:", "sigsegv", "sigabrt", "segmentation violation", "nil pointer", "runtime error: invalid memory address",
};

// The markers are ASCII, so folding ASCII letters is enough; other bytes, malformed ones included,
// are left as they are.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

bool looksLikeNativePanic(std::string_view text) {
    if (text.empty()) return false;
    const std::string lower = asciiLower(text);
    for (const std::string_view marker : kMarkers) {
        if (lower.find(marker) != std::string::npos) return true;
    }
    return false;
}

bool coreLogHasNativePanic(const std::optional<std::string>& path) {
    if (!path || path->empty()) return false;
    // Bounded, and never waiting on what lies in the log's place.
    const BoundedFile head = readBoundedFileStart(engine::pathFromUtf8(*path), kNativePanicScanLimit);
    // A marker that the limit cuts in two is not found.
    return head.status == BoundedFile::Status::read && looksLikeNativePanic(head.bytes);
}

QCoro::Task<bool> nativePanicInLastCoreLog(std::shared_ptr<VpnCoreApi> core) {
    Outcome<std::optional<std::string>> path = co_await settle(core->logPath());
    // A failed path request is logged and then counts as no crash.
    if (path.failed()) {
        logLine(log_tags::kWinHealthLogV1, "the core log could not be named: " + describeException(path.error()));
        co_return false;
    }
    co_return coreLogHasNativePanic(path.take());
}

}  // namespace vx
