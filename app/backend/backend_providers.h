#pragma once

#include <memory>

#include "app/backend/api_client.h"
#include "app/backend/full_vpn_config_api.h"
#include "app/backend/session_transport.h"
#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"
#include "app/foundation/async/state_error.h"

namespace vx {

// The HTTP environment and API addresses every backend client of the process is built over.
extern const Provider<SessionTransport> sessionTransportProvider;
// For an override of sessionTransportProvider: the environment is shut down when the container
// disposes of the provider.
void shutDownWithContainer(const ProviderRef& ref, const std::shared_ptr<HttpEnvironment>& http);

// The process's one main backend client.
extern const Provider<std::shared_ptr<ApiClient>> apiClientProvider;

// The one client of the Full VPN configuration endpoints, over the main client's session.
extern const Provider<std::shared_ptr<FullVpnConfigApi>> fullVpnConfigApiProvider;

}  // namespace vx
