/*
 * Fixes the order of a connect: prepare a configuration, stop the core, get the permission, start,
 * prove the data path, publish. The steps prepare and proveDataPath are supplied elsewhere, and
 * after each long wait the port is asked whether the attempt is still current.
 */
#include "app/connection/attempt/full_vpn_attempt_base.h"

#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/core_client/vpn_core_api.h"
#include "app/foundation/async/outcome.h"
#include "contract/core_channel.h"

namespace vx {

FullVpnAttemptBase::FullVpnAttemptBase(std::shared_ptr<VpnCoreApi> core) : _core(std::move(core)) {}

QCoro::Task<> FullVpnAttemptBase::connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) {
    // Copied first, because the request is moved away on the next line.
    const std::int64_t generation = request.generation;
    Outcome<SubscriptionConfig> prepared = co_await settle(prepare(port, std::move(request)));
    if (!port->isCurrent(generation)) {
        throw AttemptSuperseded();  // a cancelled fetch ends this way too, not with its own failure
    }
    const SubscriptionConfig config = prepared.take();

    // A failed prepare has already thrown, so this stop is reached only with a configuration in
    // hand.
    co_await port->stopCore(std::nullopt);
    if (!co_await port->ensureVpnPermission()) {
        throw VpnPermissionDenied();
    }
    Outcome<void> started = co_await settle(_core->start(config, port->budgetLeft(VpnCoreApi::kDefaultStartTimeout)));
    if (started.failed()) {
        // The stop comes before take(), which rethrows the start failure and leaves the function.
        co_await port->stopCore(std::string(contract::core::kStopCauseFullStartFailed));
        started.take();
    }
    if (!port->isCurrent(generation)) throw AttemptSuperseded();
    port->markTrafficCheck();
    Outcome<void> proven = co_await settle(proveDataPath(port, config));
    if (proven.failed()) {
        co_await port->stopCore(std::string(contract::core::kStopCauseFullDatapathUnverified));
        proven.take();
    }
    // The proof may outlast the request, so a tunnel that works but is obsolete is stopped and not
    // published.
    if (!port->isCurrent(generation)) {
        co_await port->stopCore(std::nullopt);
        throw AttemptSuperseded();
    }
    port->publishConnected(config);
}

}  // namespace vx
