/*
 * Plays a Full VPN attempt from a script instead of reaching the network. prepare takes the next
 * script, records what it was handed, waits on the given clock, then fails or returns a
 * configuration; proveDataPath continues with the same script through `_current`. It therefore
 * relies on prepare having run first.
 */
#include "tests/support/scripted_attempt.h"

#include "app/foundation/json/json.h"

namespace vx::test {

ScriptedAttempt::ScriptedAttempt(std::shared_ptr<VpnCoreApi> core, std::shared_ptr<Clock> clock)
    : FullVpnAttemptBase(std::move(core)), _clock(std::move(clock)) {}

// Scripts are used up in order; the fallback is copied and serves any number of attempts.
AttemptScript ScriptedAttempt::_next() {
    if (scripts.empty()) {
        return fallback;
    }
    AttemptScript script = std::move(scripts.front());
    scripts.pop_front();
    return script;
}

Json ScriptedAttempt::configuration(const std::string& node) {
    return Json::parse(R"({
      "inbounds": [{"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30"], "auto_route": true}],
      "outbounds": [
        {"type": "vless", "tag": "vx-fullvpn", "server": ")" + node + R"(.veltrix.app", "server_port": 443,
         "uuid": "0b4c6f8e-3a52-4d51-9a52-2f0d7a1c9e11"},
        {"type": "direct", "tag": "direct"}
      ],
      "route": {"rules": [], "final": "vx-fullvpn"}
    })");
}

QCoro::Task<SubscriptionConfig> ScriptedAttempt::prepare(std::shared_ptr<AttemptPort> port,
                                                         FullVpnAttemptRequest request) {
    _current = _next();
    // Recorded before setPhase, so `phaseAtStart` holds the phase the port had on entry.
    seen.push_back({request.attemptId, request.generation, port->budgetLeft(1h), request.chatId,
                    request.previousConnected.has_value(), port->phase(), request.locationId});
    port->setPhase("fullvpn_prepare");
    // A local copy, so this attempt keeps its script across the wait even if another prepare
    // replaces `_current`.
    const AttemptScript script = _current;
    co_await _clock->sleep(script.prepareTakes);
    if (script.failBeforeStart) {
        std::rethrow_exception(script.failBeforeStart);
    }
    Json built = configuration(script.node);
    // Asked after the wait, so the build carries the rules in force when it finishes, not when it
    // began.
    if (const std::optional<VpnExceptionRules> rules = exceptionRules ? exceptionRules() : std::nullopt) {
        built["vx_vpn_exceptions"] = rules->toJson();
    }
    co_return SubscriptionConfig::forFullVpn(std::make_shared<const Json>(std::move(built)), script.node,
                                             _clock->utcNow());
}

QCoro::Task<> ScriptedAttempt::proveDataPath(std::shared_ptr<AttemptPort>, SubscriptionConfig) {
    const AttemptScript script = _current;
    co_await _clock->sleep(script.proveTakes);
    if (script.failAfterStart) {
        std::rethrow_exception(script.failAfterStart);
    }
}

}  // namespace vx::test
