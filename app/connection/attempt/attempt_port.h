#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/probes/probe_round_result.h"
#include "app/foundation/time/clock.h"
#include "app/tunnel_config/subscription/subscription_config.h"

namespace vx {

// What a connect attempt may ask of the one owner of the connection (the controller implements
// it). Everything else about the connection (the published state, the request queue, the cues) is
// the owner's alone. UI thread only.
class AttemptPort {
public:
    using Duration = Clock::Duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~AttemptPort() = default;

    // Stops the core, first telling the host why: `cause`, or "recovery" while transport recovery
    // runs and "automatic" otherwise. Never fails: a stop the host cannot do is logged.
    virtual QCoro::Task<> stopCore(std::optional<std::string> cause) = 0;
    // Asks the platform for the VPN permission. False when it is refused or cannot be asked; the
    // published state then says why and offers the repair action.
    virtual QCoro::Task<bool> ensureVpnPermission() = 0;
    // Publishes the connected state of the tunnel that runs `config`.
    virtual void publishConnected(SubscriptionConfig config) = 0;

    // What is left of the request's connect budget, between zero and `cap`.
    virtual Duration budgetLeft(Duration cap) const = 0;
    // The end of the request's connect budget; none when the request has none.
    virtual std::optional<TimePoint> connectDeadline() const = 0;

    // The address the route-echo servers must see as the tunnel's source (a dotted IPv4 literal);
    // none proves the tunnel by the liveness path alone. Read by every probe round from then on.
    virtual void setExpectedExit(std::optional<std::string> exit) = 0;
    // One probe round through the running tunnel for the expected exit of the moment. Never fails.
    virtual QCoro::Task<ProbeRoundResult> probePasses(Duration budget) = 0;
    // Marks the connecting state as not yet proven to carry traffic, before a gate.
    virtual void markTrafficCheck() = 0;
    // Prints "[win_health_log.v1] <text>" and sends it to the host's session log.
    virtual void healthNote(std::string text) = 0;
    // The owner's action line ("[action.v1] a=3 event=<name> ... <extra>").
    virtual void event(std::string_view name, std::string extra) = 0;
    // False once a newer request, account or session has made the attempt handed `generation`
    // (FullVpnAttemptRequest::generation) obsolete, or the owner is gone.
    virtual bool isCurrent(std::int64_t generation) const = 0;

    // Enters the named phase of the request: prints its line
    // ("[connect_trace.v1] gaming +12ms <phase>") and remembers it.
    virtual void setPhase(std::string_view phase) = 0;
    // The last phase entered during the current request ("" before the first).
    virtual std::string phase() const = 0;
};

}  // namespace vx
