#include "app/screen_models/tariff_text_timer.h"
#include "app/foundation/time/saturating_time.h"

namespace vx {

std::optional<Clock::Duration> untilTariffTextsChange(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                      std::chrono::system_clock::time_point now) {
    if (!expiresAt || *expiresAt < now) return std::nullopt;
    // The days left count whole days, so the text changes once the rest of a day has passed; the
    // last one ("less than a day") goes with the expiry. A moment past, so the change is seen.
    const auto left = saturatingSpan(*expiresAt, now);
    const auto rest = left % std::chrono::hours(24);
    return saturatingCast<Clock::Duration>(rest) + std::chrono::milliseconds(1);
}

void TariffTextTimer::follow(std::optional<std::chrono::system_clock::time_point> expiresAt,
                             std::function<void()> changed) {
    _timer.cancel();
    const std::optional<Clock::Duration> wait = untilTariffTextsChange(expiresAt, _clock->utcNow());
    if (!wait) return;
    _timer = _clock->singleShot(*wait, std::move(changed));
}

}  // namespace vx
