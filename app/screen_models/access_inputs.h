#pragma once

// What the status elements read of the Full VPN access and subscription status. The access chain
// that fills these in is not part of the application yet; until it is, the screens take them
// through their services and the tests set them.

#include <chrono>
#include <optional>
#include <string>

#include "app/foundation/time/clock.h"

namespace vx::screen_inputs {

enum class ActiveTariffProduct { fullVpn, smartRouting, other };

struct ActiveTariffRemainingDays {
    ActiveTariffProduct product = ActiveTariffProduct::other;
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    bool known = false;
};

enum class SubscriptionTier { none, smart, full };

struct SubscriptionStatus {
    SubscriptionTier tier = SubscriptionTier::none;
    std::optional<std::string> note;
};

// "осталось 3 дня"; none for no expiry or one before `now`.
std::optional<std::string> tariffDaysRemainingLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                    std::chrono::system_clock::time_point now);
// "Подписка активна до 05.03.2026" in the user's zone (`clock` gives its offset); none for none.
std::optional<std::string> tariffExpiryExactLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                  const Clock& clock);

}  // namespace vx::screen_inputs
