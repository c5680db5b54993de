#pragma once

#include <chrono>
#include <optional>
#include <string>

// A record that holds a JSON value needs the whole type.
#include "app/foundation/json/json.h"

namespace vx {

// What one Full VPN configuration fetch ended with: always one status word ("issued", a word the
// backend answered, or one of the client's own: "rate_limited", "superseded", "bad_request",
// "error", ...). `body` is set only for an HTTP 200 answer, `retryAt` only with "rate_limited".
struct FullVpnFetchResult {
    std::string status;
    std::optional<Json> body;
    std::optional<std::chrono::steady_clock::time_point> retryAt;

    bool isIssued() const { return status == "issued" && body.has_value(); }
    // "FullVpnFetchResult(status=issued, hasBody=true)"
    std::string text() const;
};

// The word a 200 answer gets when the backend used one of the client's own outcome words
// ("superseded", "rate_limited", ...): those must never act as the client's own outcome.
inline constexpr const char* kUnknownBackendStatus = "unknown_status";

}  // namespace vx
