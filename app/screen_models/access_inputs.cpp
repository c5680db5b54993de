/*
 * Turns a subscription's expiry moment into Russian display lines: the time left, measured from
 * the caller's `now`, and the calendar date in the user's zone. Both functions keep no state and
 * give no text without an expiry.
 */
#include "app/screen_models/access_inputs.h"

#include <cstdio>

#include "app/foundation/time/local_time.h"

namespace vx::screen_inputs {

std::optional<std::string> tariffDaysRemainingLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                    std::chrono::system_clock::time_point now) {
    if (!expiresAt || *expiresAt < now) {
        return std::nullopt;
    }
    const auto remaining = *expiresAt - now;
    if (remaining < std::chrono::hours(24)) {
        return "осталось меньше 1 дня";
    }
    // Whole days, rounded down: 71 h 59 min left counts as 71 h, so 2 days. The branch above keeps
    // this at 1 or more.
    const long long days = std::chrono::duration_cast<std::chrono::hours>(remaining).count() / 24;
    const long long lastTwo = days % 100;
    const long long last = days % 10;
    const char* word = "дней";
    // The last digit picks the word, except that 11 to 14 keep "дней": 21 gives "день", 23 "дня",
    // 112 "дней".
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1) {
            word = "день";
        } else if (last >= 2 && last <= 4) {
            word = "дня";
        }
    }
    return "осталось " + std::to_string(days) + " " + word;
}

std::optional<std::string> tariffExpiryExactLabel(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                  const Clock& clock) {
    if (!expiresAt) {
        return std::nullopt;
    }
    // A moment already past is formatted too; a caller that doesn't want that must check first.
    const LocalTime local = toLocalTime(*expiresAt, clock.localOffset(*expiresAt));
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(local)};
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.%04d", static_cast<unsigned>(date.day()),
                  static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
    return std::string("Подписка активна до ") + text;
}

}  // namespace vx::screen_inputs
