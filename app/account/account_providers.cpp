/*
 * Builds the sign-in service and has each established session lower the flag for a rejected one.
 */
#include "app/account/account_providers.h"

#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"

namespace vx {

const Provider<std::shared_ptr<AccountAuth>> accountAuthProvider{[](const ProviderRef& ref) {
    // The callback keeps this raw pointer, so the container has to outlive the service's last use.
    ProviderContainer* container = &ref.container();
    auto promo = std::make_shared<PromoLogin>(ref.read(sessionTransportProvider));
    return std::make_shared<AccountAuth>(ref.read(apiClientProvider), std::move(promo),
                                         [container] { container->set(sessionRejectedProvider, false); });
}};

}  // namespace vx
