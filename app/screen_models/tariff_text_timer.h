#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/foundation/time/clock.h"

namespace vx {

// How long the tariff texts of `expiresAt` (the days left, "active until") read as they do at
// `now`: until just past the next whole day left, or the expiry itself; none once it has passed.
std::optional<Clock::Duration> untilTariffTextsChange(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                                      std::chrono::system_clock::time_point now);

// Calls back when the tariff texts of one expiry next change, on the injected clock, so a screen
// that stays open shows them as they read now. UI thread only; stops when destroyed.
class TariffTextTimer {
public:
    explicit TariffTextTimer(std::shared_ptr<Clock> clock) : _clock(std::move(clock)) {}

    // Follows `expiresAt` from now on (none stops it); `changed` runs once at the next change.
    void follow(std::optional<std::chrono::system_clock::time_point> expiresAt, std::function<void()> changed);

private:
    std::shared_ptr<Clock> _clock;
    TimerHandle _timer;
};

}  // namespace vx
