/*
 * Renders a probe result as one line of text; `exitVerified` and `verificationUnavailable` are not
 * part of it, so unequal results can read the same.
 */
#include "app/connection/probes/tunnel_probe_result.h"

namespace vx {

std::string TunnelProbeResult::text() const {
    const auto flag = [](bool value) { return value ? std::string("true") : std::string("false"); };
    return "TunnelProbeResult(" + flag(passed) + ", " + reason + ", echo=" + flag(echo) + ")";
}

}  // namespace vx
