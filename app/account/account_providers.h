#pragma once

#include <memory>

#include "app/account/account_auth.h"
#include "app/providers/provider_container.h"

namespace vx {

// The sign-in service; the container that runs the application overrides it with the real one.
extern const Provider<std::shared_ptr<AccountAuth>> accountAuthProvider;

}  // namespace vx
