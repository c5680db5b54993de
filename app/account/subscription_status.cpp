/*
 * Turns access verdicts and entitlement records into what the screens show: a tier, an optional
 * note, an expiry and a trial flag. statusForAccess answers first; where it gives none,
 * statusForEntitlement builds the status from the record, and capabilitiesFor derives the allowed
 * features from the resulting tier. The two label functions put the expiry into Russian text.
 * Nothing here keeps state: the current time and the zone offset come in as arguments.
 */
#include "app/account/subscription_status.h"

#include <cstdio>

#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/saturating_time.h"

namespace vx {

std::optional<std::chrono::system_clock::time_point> parseExpiry(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return parseIsoDateTime(*text);
}

std::optional<SubscriptionStatus> statusForAccess(FullVpnAccess access,
                                                  std::optional<std::chrono::system_clock::time_point> fullVpnExpiry) {
    switch (access) {
        case FullVpnAccess::preparing:
            return SubscriptionStatus{SubscriptionTier::none, "Доступ подготавливается", {}, false};
        case FullVpnAccess::temporarilyUnavailable:
            return SubscriptionStatus{SubscriptionTier::none, "Проверка доступа временно недоступна", {}, false};
        case FullVpnAccess::previouslyGranted:
            // The tier stays full although nothing confirms it now, so capabilitiesFor still
            // allows both features; the expiry stays empty, so both labels come back as none.
            return SubscriptionStatus{
                SubscriptionTier::full, "Full VPN был подтверждён ранее. Сейчас проверка недоступна.", {}, false};
        case FullVpnAccess::authRequired:
            return SubscriptionStatus{SubscriptionTier::none, "Подтвердите вход в аккаунт", {}, false};
        case FullVpnAccess::granted:
            return SubscriptionStatus{SubscriptionTier::full, std::nullopt, fullVpnExpiry, false};
        case FullVpnAccess::denied:
            break;
    }
    return std::nullopt;
}

SubscriptionStatus statusForEntitlement(const EntitlementResponse& e) {
    // An inactive record gives the default status whatever its tier, and its expiry is dropped.
    if (!e.active) return SubscriptionStatus{};
    switch (e.tier) {
        case EntitlementWireTier::trial:
            return SubscriptionStatus{SubscriptionTier::smart, std::nullopt, parseExpiry(e.expiresAt), true};
        case EntitlementWireTier::gameAccelerator:
            return SubscriptionStatus{SubscriptionTier::smart, std::nullopt, parseExpiry(e.expiresAt), false};
        case EntitlementWireTier::fullVpn:
            return SubscriptionStatus{SubscriptionTier::full, std::nullopt, parseExpiry(e.expiresAt), false};
        case EntitlementWireTier::none:
            break;
    }
    return SubscriptionStatus{};
}

ProfileCapabilities capabilitiesFor(const SubscriptionStatus* status) {
    if (!status) return {};
    // Full includes smart routing. The pair is {smartRouting, fullVpn}, so the order of the values
    // matters.
    if (status->tier == SubscriptionTier::full) return {true, true};
    if (status->tier == SubscriptionTier::smart) return {true, false};
    return {};
}

std::optional<std::string> tariffDaysRemainingLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                    std::chrono::system_clock::time_point now) {
    // An expiry equal to now still passes and reads as less than one day.
    if (!expiresAt || *expiresAt < now) return std::nullopt;
    const auto left = saturatingSpan(*expiresAt, now);
    if (left < std::chrono::hours(24)) return std::string("осталось меньше 1 дня");
    // Whole days, rounded down: 49 hours left give 2.
    const auto n = std::chrono::duration_cast<std::chrono::hours>(left).count() / 24;
    const char* word = "дней";
    // The last digits choose the plural, with 11 to 14 as the exception: 21 takes "день", 22
    // "дня", 25 "дней", and 111 "дней" because 111 % 100 is 11.
    if (n % 100 < 11 || n % 100 > 14) {
        if (n % 10 == 1) {
            word = "день";
        } else if (n % 10 >= 2 && n % 10 <= 4) {
            word = "дня";
        }
    }
    return "осталось " + std::to_string(n) + " " + word;
}

std::optional<std::string> tariffExpiryExactLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                  std::chrono::seconds localOffset) {
    if (!expiresAt) return std::nullopt;
    // The offset goes in before the cut to a whole day, or the date could be wrong: 22:30 UTC on
    // 31 May at +3 hours is 1 June.
    const auto local = std::chrono::floor<std::chrono::days>(
        saturatingLater(*expiresAt, std::chrono::system_clock::duration(localOffset)));
    const std::chrono::year_month_day date{std::chrono::sys_days(local.time_since_epoch())};
    char text[32];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return std::string("Подписка активна до ") + text;
}

}  // namespace vx
