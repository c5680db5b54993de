#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/time/clock.h"
#include "app/providers/provider_container.h"

namespace vx {

class UserStorage;

// The steps of leaving the account, shared by the settings screen and the personal cabinet.
struct AccountExitServices {
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    // True when nothing was stored to revoke or the server confirmed it.
    std::function<QCoro::Task<bool>(std::shared_ptr<UserStorage>)> revokeRemote;
    std::function<QCoro::Task<>()> switchVpnOff;
    std::function<QCoro::Task<>(std::shared_ptr<UserStorage>)> logoutLocally;
    std::shared_ptr<Clock> clock;
    // Cancelled when the application goes: the pause before the local logout then ends at once.
    CancellationToken lifetime;

    // Over the account service, the VPN controller and the clock of `container`.
    static AccountExitServices from(ProviderContainer& container);
};

// Revoke on the server, switch the VPN off, give an unconfirmed revoke 1.5 s, clear the account
// locally. The local logout runs whatever the server and the VPN said; a failure of it passes on.
// A lifetime cancelled during that pause leaves the account stored as it was (VPN off) and throws
// CancelledError.
QCoro::Task<> leaveAccount(AccountExitServices services);

}  // namespace vx
