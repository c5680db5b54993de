#include "tests/support/scripted_attempt.h"

#include "app/settings/storage_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/controller/vpn_controller.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "contract/core_channel.h"

namespace vx::test {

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

QCoro::Task<> ScriptedAttempt::connect(VpnController& controller, FullVpnAttemptRequest request) {
    const AttemptScript script = _next();
    const std::shared_ptr<Clock> clock = _container.read(clockProvider);
    const std::int64_t generation = controller.prepareGeneration();
    seen.push_back({controller.attemptId(), generation, controller.connectBudgetRemaining(1h), request.chatId,
                    request.previousConnected.has_value()});

    request.phase("fullvpn_prepare");
    co_await clock->sleep(script.prepareTakes);
    if (controller.prepareGeneration() != generation) {
        throw AttemptSuperseded();
    }
    if (script.failBeforeStart) {
        std::rethrow_exception(script.failBeforeStart);
    }

    co_await controller._safelyStopCore();
    if (!co_await controller._ensureVpnPermission()) {
        throw VpnPermissionDenied();
    }
    const std::shared_ptr<VpnCoreApi> core = _container.read(vpnCoreProvider);
    const SubscriptionConfig config = SubscriptionConfig::forFullVpn(
        std::make_shared<const Json>(configuration(script.node)), script.node, clock->utcNow());
    std::exception_ptr startFailure;
    try {
        co_await core->start(config, controller.connectBudgetRemaining(VpnCoreApi::kDefaultStartTimeout));
    } catch (...) {
        startFailure = std::current_exception();
    }
    if (startFailure) {
        co_await controller._safelyStopCore({.cause = std::string(contract::core::kStopCauseFullStartFailed)});
        std::rethrow_exception(startFailure);
    }
    co_await clock->sleep(script.proveTakes);
    if (script.failAfterStart) {
        co_await controller._safelyStopCore({.cause = std::string(contract::core::kStopCauseFullDatapathUnverified)});
        std::rethrow_exception(script.failAfterStart);
    }
    if (controller.prepareGeneration() != generation) {
        co_await controller._safelyStopCore();
        throw AttemptSuperseded();
    }
    controller.setState(controller.state().copyWith(
        {.connection = ConnectionStatus::connected, .node = config.node, .subscription = config}));
    const std::shared_ptr<UserStorage> storage = co_await _container.future(userStorageProvider);
    co_await storage->setLastMode("gaming");
    controller._fireConnect();
}

}  // namespace vx::test
