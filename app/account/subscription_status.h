#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/account/entitlement.h"
#include "app/account/full_vpn_access.h"

namespace vx {

enum class SubscriptionTier { full, smart, none };

// What the screens show about the subscription.
struct SubscriptionStatus {
    SubscriptionTier tier = SubscriptionTier::none;
    std::optional<std::string> note;  // instead of a plain line when the access is not a plain answer
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    bool isTrial = false;
    bool operator==(const SubscriptionStatus&) const = default;
};

enum class ActiveTariffProduct { fullVpn, smartRouting };

struct ActiveTariffRemainingDays {
    ActiveTariffProduct product = ActiveTariffProduct::smartRouting;
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    bool known = false;
    bool operator==(const ActiveTariffRemainingDays&) const = default;
};

struct ProfileCapabilities {
    bool smartRouting = false;
    bool fullVpn = false;
    bool operator==(const ProfileCapabilities&) const = default;
};

// An ISO-8601 expiry; none when empty or unreadable.
std::optional<std::chrono::system_clock::time_point> parseExpiry(const std::optional<std::string>& text);

// The status for an access that needs no entitlement record; none for `denied`, which does.
std::optional<SubscriptionStatus> statusForAccess(FullVpnAccess access,
                                                  std::optional<std::chrono::system_clock::time_point> fullVpnExpiry);
// The status for a denied access from the entitlement record.
SubscriptionStatus statusForEntitlement(const EntitlementResponse& entitlement);

ProfileCapabilities capabilitiesFor(const SubscriptionStatus* status);

// "осталось N дней" and its forms; none when unknown or past.
std::optional<std::string> tariffDaysRemainingLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                    std::chrono::system_clock::time_point now);
// "Подписка активна до DD.MM.YYYY" in the user's zone (`localOffset` from UTC).
std::optional<std::string> tariffExpiryExactLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                  std::chrono::seconds localOffset);

}  // namespace vx
