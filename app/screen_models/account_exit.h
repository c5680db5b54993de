#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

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
// locally. The local logout runs whatever the server and the VPN said; a failure of it passes on
// (AccountLeftNotCleared: the account reads as signed out and the next start clears it). A revoke
// that could not even store that the account is being left stops it all, nothing changed: its
// SettingsWriteFailed passes on. A lifetime cancelled during the pause leaves the account marked
// as left but not cleared (VPN off; the next start clears it) and throws CancelledError.
QCoro::Task<> leaveAccount(AccountExitServices services);

// The snack bar's line for a failure of leaveAccount: what stood in the way here, and what
// happened to the sign-in.
inline constexpr const char* kLeftNotClearedText =
    "Вы вышли из аккаунта, но стереть вход с этого компьютера не удалось: нет места на диске или доступа к "
    "папке данных VXVPN. Вход сотрётся при следующем запуске.";
inline constexpr const char* kNotLeftText =
    "Не удалось выйти из аккаунта: VXVPN не может записать данные на этом компьютере — нет места на диске или "
    "доступа к папке данных. Вход не изменён.";
inline constexpr const char* kLeaveFailedText = "Не удалось выйти из аккаунта. Попробуйте ещё раз.";
std::string leaveFailureText(const std::exception_ptr& failure);

}  // namespace vx
