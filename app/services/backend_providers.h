#pragma once

#include <memory>

#include "app/services/account_auth.h"
#include "app/services/api_client.h"
#include "app/services/session_transport.h"
#include "app/state/providers/clock_provider.h"
#include "app/state/providers/provider_container.h"
#include "app/utils/state_error.h"

namespace vx {

// The HTTP environment and API addresses every backend client of the process is built over.
inline const Provider<SessionTransport> sessionTransportProvider{[](const ProviderRef& ref) {
    return SessionTransport{std::make_shared<HttpEnvironment>(ref.read(clockProvider)), ApiEndpoints::defaults()};
}};

// The process's one main backend client.
inline const Provider<std::shared_ptr<ApiClient>> apiClientProvider{[](const ProviderRef& ref) {
    return std::make_shared<ApiClient>(ref.read(sessionTransportProvider));
}};

// The sign-in service; the container that runs the application overrides it with the real one.
inline const Provider<std::shared_ptr<AccountAuth>> accountAuthProvider{
    [](const ProviderRef&) -> std::shared_ptr<AccountAuth> { throw StateError("no sign-in service is installed"); }};

}  // namespace vx
