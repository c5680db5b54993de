#pragma once

#include <memory>

#include "app/account/account_auth.h"
#include "app/providers/provider_container.h"

namespace vx {

// The one sign-in service of the process, over apiClientProvider's client.
extern const Provider<std::shared_ptr<AccountAuth>> accountAuthProvider;

}  // namespace vx
