#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "app/account/login_result.h"
#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/login_service.h"
#include "app/screen_models/screen_host.h"
#include "app/settings/user_storage.h"

namespace vx {

class SignInNotStored;

// A sign-in and what it changes for the whole application once it succeeds: the settings are read
// again, the login link is dropped and the notices are shown. It belongs to the application, not to
// the login screen that started it: a screen rebuilt or closed meanwhile (a second login link
// rebuilds the link's screen) leaves it to finish, and every login screen shows it as busy.
// UI thread only.
class SignIn : public std::enable_shared_from_this<SignIn> {
public:
    struct Services {
        std::shared_ptr<LoginService> auth;
        std::function<void()> reloadStorage;
        std::function<void()> clearLoginLink;
        // Turns the VPN off before the device changes account.
        std::shared_ptr<ConnectionActions> connection;
    };

    static constexpr const char* kOtherAccountSnack =
        "Выполнен вход в другой аккаунт. VPN прежнего аккаунта отключён — подключите VPN снова.";

    explicit SignIn(Services services);

    bool underWay() const { return _running > 0; }
    // Calls back whenever a sign-in starts or ends, until the subscription ends.
    [[nodiscard]] Subscription onChange(std::function<void()> changed) { return _changes.add(std::move(changed)); }

    // Signs in with a code; on success shows its notices through `host` (which may have lost its
    // screen by then), drops the login link and reloads the settings.
    QCoro::Task<LoginResult> withCode(std::shared_ptr<UserStorage> store, std::string code,
                                      std::shared_ptr<ScreenHost> host);
    // Completes the session of the account the device holds; a completed one reloads the settings.
    QCoro::Task<SessionCompletion> completeSession(std::shared_ptr<UserStorage> store, std::string code);
    // Moves the device to the account a code was redeemed for, then reloads the settings and says so.
    // A sign-in that could not be stored passes its failure on (SignInNotStored), after reloading
    // the settings when the account held before was left on the way.
    QCoro::Task<> switchAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                LoginService::BeforeAccountChange beforeAccountChange, std::string sessionToken,
                                std::shared_ptr<ScreenHost> host);

private:
    class Running;

    void _readAgainIfLeft(const SignInNotStored& failed);

    Services _services;
    int _running = 0;
    ListenerList<> _changes;
};

}  // namespace vx
