#include "app/account/account_providers.h"

#include "app/foundation/async/state_error.h"

namespace vx {

const Provider<std::shared_ptr<AccountAuth>> accountAuthProvider{
    [](const ProviderRef&) -> std::shared_ptr<AccountAuth> { throw StateError("no sign-in service is installed"); }};

}  // namespace vx
