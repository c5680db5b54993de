#pragma once

#include <string>

namespace vx {

// What one probe round found, as its own value: verdicts read the result of their own round only.
struct ProbeRoundResult {
    bool passed = false;
    // The route could not be verified (the liveness path answered without a route proof, or the
    // round ended by an error).
    bool verificationUnavailable = false;
    // Liveness answered, the path checks passed and the core is alive, but no exit was verified.
    bool carriesWithoutExitCheck = false;
    // One-line summary for health notes: "route=echo_127.0.0.1 path=ok", "core_absent", ...
    std::string note;
};

}  // namespace vx
