/*
 * Puts the Full VPN attempt together from the container's services. One provider builds the client
 * that fetches and adapts issued configurations; the other hands that client, the core, the
 * traffic probe and the session bearer to a FullVpnConnectAttempt. Values that can change between
 * connects are passed as functions, so they are looked up when called and not when the attempt is
 * built.
 */
#include "app/connection/attempt/full_vpn_attempt.h"

#include "app/account/access_providers.h"
#include "app/backend/backend_providers.h"
#include "app/connection/attempt/attempt_providers.h"
#include "app/connection/attempt/full_vpn_connect_attempt.h"
#include "app/connection/probes/probe_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/locations/location_controller.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"

namespace vx {

// Every build takes the exception rules a connect starts with at that moment.
const Provider<std::shared_ptr<FullVpnCanaryClient>> fullVpnCanaryClientProvider{[](const ProviderRef& ref) {
    // The closure below shares ownership of the runtime, so the rules can be read for as long as
    // the client lives.
    const std::shared_ptr<VpnExceptionsRuntime> exceptions = ref.read(vpnExceptionsRuntimeProvider);
    return std::make_shared<FullVpnCanaryClient>(FullVpnCanaryClient::over(ref.read(fullVpnConfigApiProvider)),
                                                 FullVpnConfigAdapter(sanitizeVeltrixSingboxConfig),
                                                 [exceptions] { return exceptions->rulesForConnect(); });
}};

const Provider<std::shared_ptr<FullVpnAttempt>> fullVpnAttemptProvider{
    [](const ProviderRef& ref) -> std::shared_ptr<FullVpnAttempt> {
        // The storage and accessRefused functions keep this reference, so they must not be called
        // after the container is gone.
        ProviderContainer& container = ref.container();
        // A weak pointer keeps the attempt from prolonging the location controller's life; once
        // that is gone, the generation reads as 0.
        const std::weak_ptr<LocationController> locations =
            container.controller(locationControllerProvider).shared_from_this();
        return std::make_shared<FullVpnConnectAttempt>(FullVpnConnectServices{
            .clock = ref.read(clockProvider),
            .core = ref.read(vpnCoreProvider),
            .storage = [&container] { return container.future(userStorageProvider); },
            .canary = ref.read(fullVpnCanaryClientProvider),
            .ordinaryTraffic = ref.read(tunnelProbeProvider),
            .bearer = ref.read(apiClientProvider)->bearer(),
            .locationGeneration =
                [locations] {
                    const auto held = locations.lock();
                    return held ? held->state().generation : std::int64_t{0};
                },
            .accessRefused = [&container] { container.invalidate(fullVpnAccessDetailProvider); },
            .lifetime = ref.lifetime(),
        });
    }};

}  // namespace vx
