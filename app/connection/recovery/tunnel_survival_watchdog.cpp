/*
 * Decides from the stored mode, the connection status and the time of the last reconnect whether
 * the watchdog may reconnect. The functions keep no state, so the caller supplies the current time
 * and the stored values.
 */
#include "app/connection/recovery/tunnel_survival_watchdog.h"
#include "app/foundation/time/saturating_time.h"

namespace vx {

std::string toString(ReconnectTrigger trigger) {
    return trigger == ReconnectTrigger::automatic ? "ReconnectTrigger.automatic" : "ReconnectTrigger.userOpenedApp";
}

std::chrono::seconds watchdogReconnectGap(ReconnectTrigger trigger) {
    return trigger == ReconnectTrigger::userOpenedApp ? std::chrono::seconds(5) : std::chrono::seconds(60);
}

bool shouldWatchdogReconnect(std::string_view status,
                             std::optional<std::chrono::system_clock::time_point> lastReconnectAt,
                             std::chrono::system_clock::time_point now, std::optional<std::string> lastMode,
                             ReconnectTrigger trigger) {
    if (!lastMode || *lastMode == "off") {
        return false;
    }
    if (status == "connected" || status == "connecting") {
        return false;
    }
    // A stored time 3 minutes ahead passes this test, and its negative age is below either gap, so
    // the reconnect is held back. A time 10 minutes ahead is ignored and the reconnect goes
    // through.
    if (lastReconnectAt && saturatingSpan(*lastReconnectAt, now) <= kWatchdogFutureTolerance) {
        // A time slightly ahead (a small clock correction) still counts as too recent.
        if (saturatingSpan(now, *lastReconnectAt) < watchdogReconnectGap(trigger)) {
            return false;
        }
    }
    return true;
}

}  // namespace vx
