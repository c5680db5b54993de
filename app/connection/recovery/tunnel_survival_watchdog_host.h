#pragma once

#include <functional>
#include <optional>

#include "app/connection/recovery/tunnel_survival_watchdog.h"

namespace vx {

// The application's lifecycle as the desktop shell reports it: active, without focus, minimised
// or hidden, suspended, gone.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// The watchdog reconnect a lifecycle change asks for, if any. On the desktop only a return from
// minimised, hidden or suspended is a resume (the user opened the application); a focus change,
// or the first show at start, is none.
std::optional<ReconnectTrigger> watchdogTriggerFor(std::optional<AppLifecycleState> before, AppLifecycleState now);

// What the home screen's watchdog element does with the lifecycle it observes: it remembers the
// last state and asks for a reconnect on a resume, or with `automatic` when the machine woke.
class TunnelSurvivalWatchdogHost {
public:
    using Reconnect = std::function<void(ReconnectTrigger)>;

    // `reconnect` starts VpnController::maybeReconnectAfterKill without waiting (through spawn).
    explicit TunnelSurvivalWatchdogHost(Reconnect reconnect) : _reconnect(std::move(reconnect)) {}

    void lifecycleChanged(AppLifecycleState state);
    void machineWoke();

private:
    Reconnect _reconnect;
    std::optional<AppLifecycleState> _last;
};

}  // namespace vx
