/*
 * Wires the backend clients into the provider container. The transport is built on the container's
 * clock and read by both client providers, and the configuration client takes its bearer from the
 * main client, so the two share one session.
 */
#include "app/backend/backend_providers.h"

#include "app/backend/config_downloader.h"
#include "app/dormant/qa_faults.h"

namespace vx {

const Provider<SessionTransport> sessionTransportProvider{[](const ProviderRef& ref) {
    auto http = std::make_shared<HttpEnvironment>(ref.read(clockProvider));
    // Must come before the return below, which moves http away.
    shutDownWithContainer(ref, http);
    return SessionTransport{std::move(http), ApiEndpoints::defaults()};
}};

void shutDownWithContainer(const ProviderRef& ref, const std::shared_ptr<HttpEnvironment>& http) {
    // Requests in flight hold the environment: its network must not wait for the last of them.
    ref.onDispose([weak = std::weak_ptr<HttpEnvironment>(http)] {
        // The weak pointer keeps this callback from prolonging the environment's life; one already
        // gone needs no shutdown.
        if (const auto environment = weak.lock()) environment->shutdown();
    });
}

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{[](const ProviderRef& ref) {
    const SessionTransport transport = ref.read(sessionTransportProvider);
    return std::make_shared<ApiClient>(transport, SessionBearer::instance(),
                                       configDownloaderFactory(ref.read(clockProvider), &QaFaults::configRoadOverride));
}};

const Provider<std::shared_ptr<FullVpnConfigApi>> fullVpnConfigApiProvider{[](const ProviderRef& ref) {
    return FullVpnConfigApi::create(ref.read(sessionTransportProvider), ref.read(apiClientProvider)->bearer());
}};

}  // namespace vx
