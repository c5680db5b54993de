/*
 * Decides whether an account may use the full VPN and when to ask again. The probe turns the
 * status word of each answer into an access value plus a flag telling whether that verdict is
 * final, repeating the request only after "error". The delay functions give the schedules for
 * later rechecks, and rechecksLater tells from the probe's reason whether one is due.
 */
#include "app/account/full_vpn_access.h"

#include <algorithm>

#include "app/foundation/json/json.h"

namespace vx {

// The probe leaves both asked fields empty; this returns a copy stamped with them and leaves the
// original untouched.
FullVpnProbeResult FullVpnProbeResult::askedFor(std::int64_t generation, std::optional<std::string> chatId) const {
    FullVpnProbeResult copy = *this;
    copy.askedGeneration = generation;
    copy.askedChatId = std::move(chatId);
    return copy;
}

bool FullVpnProbeResult::operator==(const FullVpnProbeResult& other) const {
    // Configurations are compared by content, as two answers hold separate objects even when they
    // say the same. Two missing ones count as equal.
    const bool sameConfig = (!config && !other.config) || (config && other.config && *config == *other.config);
    return reason == other.reason && access == other.access && definitive == other.definitive &&
           askedGeneration == other.askedGeneration && askedChatId == other.askedChatId && sameConfig;
}

QCoro::Task<FullVpnProbeResult> probeFullVpnAccessDetailed(std::optional<std::string> chatId, FullVpnAccessFetch fetch,
                                                           std::function<bool()> isCurrent,
                                                           std::shared_ptr<Clock> clock,
                                                           CancellationToken lifetime) {
    // Without an account there is nothing to ask, so the denial is final and no request is made.
    if (!chatId || chatId->empty()) co_return FullVpnProbeResult{std::nullopt, FullVpnAccess::denied, true, {}, {}, {}};
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Checked before each try, hence also right after a pause that a cancellation cut short.
        if (lifetime.isCancelled() || !isCurrent()) {
            co_return FullVpnProbeResult{"superseded", FullVpnAccess::temporarilyUnavailable, false, {}, {}, {}};
        }
        const FullVpnAccessAnswer answer = co_await fetch(*chatId);
        const std::string& status = answer.status;
        // An "issued" answer without a configuration object is no grant: it falls through to the
        // non-final denial below, with "issued" as its reason.
        if (status == "issued" && answer.config && answer.config->is_object()) {
            co_return FullVpnProbeResult{std::nullopt, FullVpnAccess::granted, true, {}, {}, answer.config};
        }
        if (status == "auth_required") {
            co_return FullVpnProbeResult{status, FullVpnAccess::authRequired, true, {}, {}, {}};
        }
        if (status == "not_entitled" || status == "not_allowlisted" || status == "expired" || status == "revoked") {
            co_return FullVpnProbeResult{status, FullVpnAccess::denied, true, {}, {}, {}};
        }
        // Words such as "preparing" or "rate_limited" end here. The access reads denied, but the
        // result is not final, and the reason is what rechecksLater goes by.
        if (status != "error") co_return FullVpnProbeResult{status, FullVpnAccess::denied, false, {}, {}, {}};
        // No pause follows the third try, so the pauses add at most 1050 ms.
        if (attempt < 2) co_await clock->sleep(std::chrono::milliseconds(attempt == 0 ? 350 : 700), lifetime);
    }
    co_return FullVpnProbeResult{"error", FullVpnAccess::denied, false, {}, {}, {}};
}

std::optional<std::chrono::seconds> preparingRecheckDelay(int attempt) {
    // Ten waits of 30 s and 35 of 60 s cover 40 minutes in all.
    if (attempt < 0 || attempt >= 45) return std::nullopt;
    return std::chrono::seconds(attempt < 10 ? 30 : 60);
}

std::chrono::seconds lapsedGrantRecheckDelay(int attempt) {
    constexpr std::chrono::seconds kFirst = std::chrono::minutes(1);
    constexpr std::chrono::seconds kLongest = std::chrono::hours(1);
    if (attempt <= 0) return kFirst;
    // Attempt 5 gives 32 minutes; attempt 6 would give 64 and is capped. The two guards also keep
    // the shift count from being negative or too large.
    if (attempt >= 6) return kLongest;
    return std::min(kFirst * (1 << attempt), kLongest);
}

bool rechecksLater(const std::optional<std::string>& reason) {
    // A superseded or rate-limited answer says nothing about the access: ask again, on the same
    // schedule as "preparing", instead of showing "temporarily unavailable" until something else
    // changes.
    return reason == "preparing" || reason == "superseded" || reason == "rate_limited";
}

std::optional<std::string> issuedExpiry(const std::shared_ptr<const Json>& config) {
    if (!config || !config->is_object()) return std::nullopt;
    const auto it = config->find("expires_at");
    if (it == config->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace vx
