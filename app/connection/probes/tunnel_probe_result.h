#pragma once

#include <string>

namespace vx {

// What one probe found out about the running tunnel. Probes never throw: every failure is a
// result with its tag in `reason`.
struct TunnelProbeResult {
    bool passed = false;
    std::string reason;
    // The answer carried the probe's nonce.
    bool echo = false;
    // The echo server saw the expected exit address.
    bool exitVerified = false;
    // The route could not be verified, but the liveness path answered.
    bool verificationUnavailable = false;

    // "TunnelProbeResult(true, echo_127.0.0.1, echo=true)"
    std::string text() const;

    bool operator==(const TunnelProbeResult&) const = default;
};

}  // namespace vx
