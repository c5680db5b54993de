#include "app/screen_models/account_exit.h"

#include <chrono>

#include "app/account/account_auth.h"
#include "app/account/account_left_not_cleared.h"
#include "app/account/account_providers.h"
#include "app/connection/controller/vpn_controller.h"
#include "app/connection/state/app_state.h"
#include "app/foundation/async/failure_is.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/providers/clock_provider.h"
#include "app/settings/settings_write_failed.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"

namespace vx {
namespace {

// Ends only with the application: a logout goes on when the screen that asked for it closes.
const Provider<CancellationToken> applicationLifetimeProvider{
    [](const ProviderRef& ref) { return ref.lifetime(); }};

}  // namespace

std::string leaveFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const AccountLeftNotCleared&) {
        return kLeftNotClearedText;
    } catch (const SettingsWriteFailed&) {
        return kNotLeftText;
    } catch (...) {
        return kLeaveFailedText;
    }
}

AccountExitServices AccountExitServices::from(ProviderContainer& container) {
    ProviderContainer* const c = &container;
    return {
        .storage = [c]() -> QCoro::Task<std::shared_ptr<UserStorage>> { co_return co_await c->future(userStorageProvider); },
        .revokeRemote = [c](std::shared_ptr<UserStorage> store) -> QCoro::Task<bool> {
            const std::shared_ptr<AccountAuth> auth = c->read(accountAuthProvider);
            co_return co_await auth->revokeRemoteSession(std::move(store));
        },
        .switchVpnOff = [c]() -> QCoro::Task<> {
            const std::shared_ptr<VpnController> vpn = c->controller(vpnProvider).shared_from_this();
            co_await vpn->setMode(VpnMode::off);
        },
        .logoutLocally = [c](std::shared_ptr<UserStorage> store) -> QCoro::Task<> {
            const std::shared_ptr<AccountAuth> auth = c->read(accountAuthProvider);
            co_await auth->logout(std::move(store));
        },
        .clock = container.read(clockProvider),
        .lifetime = container.read(applicationLifetimeProvider),
    };
}

QCoro::Task<> leaveAccount(AccountExitServices services) {
    const std::shared_ptr<UserStorage> store = co_await services.storage();
    Outcome<bool> revoke = co_await settle(services.revokeRemote(store));
    // Not even the mark that the account is being left was stored: nothing was sent, and the
    // clearing could not be stored either.
    if (revoke.failed() && failureIs<SettingsWriteFailed>(revoke.error())) std::rethrow_exception(revoke.error());
    const bool revoked = !revoke.failed() && revoke.take();
    if (revoke.failed()) {
        logLine(log_tags::kScreensV1, "logout: revoke failed: " + describeException(revoke.error()));
    }
    if (Outcome<void> off = co_await settle(services.switchVpnOff()); off.failed()) {
        logLine(log_tags::kScreensV1, "logout: VPN off failed: " + describeException(off.error()));
    }
    // Clearing the account while the application goes could itself be cut short; marked as left,
    // it reads as signed out and the next start clears it in one write.
    if (!revoked && !co_await services.clock->sleep(std::chrono::milliseconds(1500), services.lifetime)) {
        throw CancelledError();
    }
    co_await services.logoutLocally(store);
}

}  // namespace vx
