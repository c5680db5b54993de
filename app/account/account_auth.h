#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/account/login_result.h"
#include "app/account/promo_login.h"
#include "app/backend/api_client.h"
#include "app/settings/user_storage.h"

namespace vx {

// Sign-in by code, completing and switching sessions, logout and the start-up revalidation of
// the stored account. Keeps no state of its own: the account lives in the settings store and the
// token also in the API client's session holder. One instance lives for the process
// (accountAuthProvider); a call must not outlive the instance it runs on. UI thread only.
class AccountAuth {
public:
    // Run before the stored account is replaced by another (the login screen turns the VPN off).
    using BeforeAccountChange = std::function<QCoro::Task<>()>;

    AccountAuth(std::shared_ptr<ApiClient> api, std::shared_ptr<PromoLogin> promo,
                std::function<void()> onSessionEstablished);
    virtual ~AccountAuth() = default;

    // Code problems come back as failure results; only an unexpected failure of the redeem call
    // and a failed write of the store pass on (SignInNotStored once the code was accepted).
    QCoro::Task<LoginResult> loginWithCode(std::shared_ptr<UserStorage> store, std::string code,
                                           BeforeAccountChange beforeAccountChange = {});
    QCoro::Task<SessionCompletion> completeSessionWithCode(std::shared_ptr<UserStorage> store, std::string code);
    QCoro::Task<> switchToRedeemedAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                          BeforeAccountChange beforeAccountChange, std::string sessionToken);
    QCoro::Task<bool> discardRedeemedSession(std::string sessionToken);
    // Ending a stored session on the server (these two, and a sign-in of another account or a
    // switch) first marks the stored account as being left (AccountRecord::leaving): a clearing that fails
    // after the server's answer then leaves an account that reads as signed out, and the next
    // start clears it. When even the mark cannot be stored, SettingsWriteFailed passes on before
    // anything reached the server.

    // Clears the account locally whatever the server says. A clearing that fails after a session
    // was ended throws AccountLeftNotCleared; one that fails with no session to end, its own
    // SettingsWriteFailed (nothing changed).
    QCoro::Task<> logout(std::shared_ptr<UserStorage> store);
    // True when nothing was stored to revoke or the server confirmed the revoke.
    QCoro::Task<bool> revokeRemoteSession(std::shared_ptr<UserStorage> store);

    // False when the stored account cannot be used (no usable id, or no session and the backend
    // says the account's code is invalid); otherwise hands the stored session to the backend
    // client and answers true. Fails only when the store cannot be written.
    virtual QCoro::Task<bool> revalidateStored(std::shared_ptr<UserStorage> store);

private:
    QCoro::Task<std::optional<LoginResult>> _probe(std::string accountId);
    // Whether the account held before, another one, was left on the way (its session ended, its
    // keys cleared).
    QCoro::Task<bool> _leavePreviousAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                            BeforeAccountChange beforeAccountChange);
    // Stores a sign-in; the same account's replaced session is revoked after it, in the background.
    QCoro::Task<> _storeSignIn(std::shared_ptr<UserStorage> store, std::string accountId,
                               std::optional<std::string> token, BeforeAccountChange beforeAccountChange);
    QCoro::Task<bool> _endStoredSession(std::shared_ptr<UserStorage> store);
    QCoro::Task<> _markLeaving(std::shared_ptr<UserStorage> store);
    QCoro::Task<std::string> _deviceId(std::shared_ptr<UserStorage> store);
    void _established(std::optional<std::string> token);

    std::shared_ptr<ApiClient> _api;
    std::shared_ptr<PromoLogin> _promo;
    std::function<void()> _onSessionEstablished;
};

}  // namespace vx
