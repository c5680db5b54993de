#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/account/entitlement.h"
#include "app/account/full_vpn_access.h"
#include "app/account/subscription_status.h"
#include "app/providers/provider_container.h"

namespace vx {

// Counts the rechecks scheduled for one account under one session generation.
struct PreparingRecheckCount {
    std::optional<std::string> chatId;
    std::optional<std::int64_t> generation;
    int attempts = 0;
};

// The Full VPN configuration client's answer for an account (asked without a routing profile).
extern const Provider<FullVpnAccessFetch> fullVpnAccessFetchProvider;
extern const Provider<std::shared_ptr<PreparingRecheckCount>> preparingRecheckCountProvider;
// The re-asks of a grant given past the expiry this clock sees, counted the same way.
extern const Provider<std::shared_ptr<PreparingRecheckCount>> lapsedGrantRecheckCountProvider;

// Asks again on every session change, after "preparing", "superseded" or "rate_limited" on the
// recheck schedule, and once the expiry of a granted access has passed (by the wall clock; a grant
// given past it again on a growing schedule).
extern const AsyncProvider<FullVpnProbeResult> fullVpnAccessDetailProvider;
// Records definitive answers in the access snapshot; flags a rejected session.
extern const AsyncProvider<FullVpnAccess> fullVpnAccessProvider;
extern const AsyncProvider<std::optional<std::chrono::system_clock::time_point>> fullVpnExpiryProvider;
extern const AsyncProvider<ActiveTariffRemainingDays> activeTariffRemainingDaysProvider;
extern const Provider<std::shared_ptr<EntitlementApi>> entitlementApiProvider;
extern const AsyncProvider<EntitlementResponse> entitlementSnapshotProvider;
extern const AsyncProvider<SubscriptionStatus> subscriptionStatusProvider;
extern const Provider<ProfileCapabilities> profileCapabilitiesProvider;

}  // namespace vx
