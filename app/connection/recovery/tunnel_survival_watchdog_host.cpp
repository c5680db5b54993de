/*
 * Turns lifecycle changes and machine wake-ups into reconnect requests through the callback given
 * at construction. Whether a reconnect really happens is not decided here.
 */
#include "app/connection/recovery/tunnel_survival_watchdog_host.h"

namespace vx {

std::optional<ReconnectTrigger> watchdogTriggerFor(std::optional<AppLifecycleState> before, AppLifecycleState now) {
    // The first state reported has no predecessor and so asks for nothing.
    if (now != AppLifecycleState::resumed || !before) {
        return std::nullopt;
    }
    switch (*before) {
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
    case AppLifecycleState::hidden:
        return ReconnectTrigger::userOpenedApp;
    case AppLifecycleState::resumed:
    case AppLifecycleState::inactive:
        return std::nullopt;
    }
    return std::nullopt;
}

void TunnelSurvivalWatchdogHost::lifecycleChanged(AppLifecycleState state) {
    const std::optional<AppLifecycleState> before = _last;
    // Stored before the callback runs, so a nested lifecycle change would already compare against
    // the new state.
    _last = state;
    if (const std::optional<ReconnectTrigger> trigger = watchdogTriggerFor(before, state)) {
        _reconnect(*trigger);
    }
}

void TunnelSurvivalWatchdogHost::machineWoke() { _reconnect(ReconnectTrigger::automatic); }

}  // namespace vx
