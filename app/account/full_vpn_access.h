#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"

namespace vx {

enum class FullVpnAccess { granted, denied, previouslyGranted, temporarilyUnavailable, preparing, authRequired };

// One answer of the Full VPN configuration client: its status word and, for "issued", the
// configuration object.
struct FullVpnAccessAnswer {
    std::string status;
    std::shared_ptr<const Json> config;
};

// Asks the Full VPN configuration client for an account's configuration; never fails.
using FullVpnAccessFetch = std::function<QCoro::Task<FullVpnAccessAnswer>(std::string chatId)>;

struct FullVpnProbeResult {
    std::optional<std::string> reason;  // the backend's status word, "superseded" or "error"
    FullVpnAccess access = FullVpnAccess::denied;
    bool definitive = false;  // final for this account: may be stored
    std::optional<std::int64_t> askedGeneration;
    std::optional<std::string> askedChatId;
    std::shared_ptr<const Json> config;  // the issued configuration

    FullVpnProbeResult askedFor(std::int64_t generation, std::optional<std::string> chatId) const;
    bool operator==(const FullVpnProbeResult& other) const;
};

// Up to three tries, 350 ms and 700 ms apart after "error" answers; stops with "superseded" once
// `isCurrent` says no or `lifetime` is cancelled, which also ends a pause at once: a pause that
// outlived its asker would hold the probe suspended for good. Never fails.
QCoro::Task<FullVpnProbeResult> probeFullVpnAccessDetailed(std::optional<std::string> chatId, FullVpnAccessFetch fetch,
                                                           std::function<bool()> isCurrent,
                                                           std::shared_ptr<Clock> clock,
                                                           CancellationToken lifetime = {});

// 30 s for the first 10 rechecks, 60 s for the next 35, then none.
std::optional<std::chrono::seconds> preparingRecheckDelay(int attempt);

// A grant whose expiry this clock has already passed (the backend's clock runs behind, or it keeps
// granting): 1 min after the first such answer, doubling to at most 1 h, so a day holds a few dozen asks.
std::chrono::seconds lapsedGrantRecheckDelay(int attempt);

// Reasons after which the status is asked again later rather than left as it is.
bool rechecksLater(const std::optional<std::string>& reason);

// The configuration's "expires_at" text, none without one.
std::optional<std::string> issuedExpiry(const std::shared_ptr<const Json>& config);

}  // namespace vx
