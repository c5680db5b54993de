#include "app/backend/backend_providers.h"

#include "app/backend/config_downloader.h"
#include "app/dormant/qa_faults.h"

namespace vx {

const Provider<SessionTransport> sessionTransportProvider{[](const ProviderRef& ref) {
    return SessionTransport{std::make_shared<HttpEnvironment>(ref.read(clockProvider)), ApiEndpoints::defaults()};
}};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{[](const ProviderRef& ref) {
    const SessionTransport transport = ref.read(sessionTransportProvider);
    return std::make_shared<ApiClient>(transport, SessionBearer::instance(),
                                       configDownloaderFactory(ref.read(clockProvider), &QaFaults::configRoadOverride));
}};

const Provider<std::shared_ptr<FullVpnConfigApi>> fullVpnConfigApiProvider{[](const ProviderRef& ref) {
    return FullVpnConfigApi::create(ref.read(sessionTransportProvider), ref.read(apiClientProvider)->bearer());
}};

}  // namespace vx
