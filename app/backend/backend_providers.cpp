#include "app/backend/backend_providers.h"

namespace vx {

const Provider<SessionTransport> sessionTransportProvider{[](const ProviderRef& ref) {
    return SessionTransport{std::make_shared<HttpEnvironment>(ref.read(clockProvider)), ApiEndpoints::defaults()};
}};

const Provider<std::shared_ptr<ApiClient>> apiClientProvider{[](const ProviderRef& ref) {
    return std::make_shared<ApiClient>(ref.read(sessionTransportProvider));
}};

const Provider<std::shared_ptr<FullVpnConfigApi>> fullVpnConfigApiProvider{[](const ProviderRef& ref) {
    return FullVpnConfigApi::create(ref.read(sessionTransportProvider), ref.read(apiClientProvider)->bearer());
}};

}  // namespace vx
