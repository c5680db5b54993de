#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// Why a watchdog reconnect is considered: the application came back by itself, or the user
// opened it.
enum class ReconnectTrigger { automatic, userOpenedApp };

// "ReconnectTrigger." + the value's name.
std::string toString(ReconnectTrigger trigger);

// The least time between two watchdog reconnects.
std::chrono::seconds watchdogReconnectGap(ReconnectTrigger trigger);

// A stored reconnect time further ahead of now than this is taken for a clock that was set back,
// and so for no time at all: it must not keep the watchdog off for days.
inline constexpr std::chrono::minutes kWatchdogFutureTolerance{5};

// Whether a tunnel the user had on, and that is no longer up, is reconnected now. `status` is the
// connection status name ("connected"), `lastMode` the stored mode token.
bool shouldWatchdogReconnect(std::string_view status,
                             std::optional<std::chrono::system_clock::time_point> lastReconnectAt,
                             std::chrono::system_clock::time_point now, std::optional<std::string> lastMode,
                             ReconnectTrigger trigger);

}  // namespace vx
