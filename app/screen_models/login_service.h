/*
 * Gives the login screen an abstract set of sign-in operations, so that it depends on no concrete
 * account class; loginServiceOver supplies the implementation.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "app/account/login_result.h"
#include "app/settings/user_storage.h"

namespace vx {

// Declared and not included: a shared_ptr parameter needs no complete type.
class AccountAuth;

// The sign-in operations the login screen runs.
class LoginService {
public:
    using BeforeAccountChange = std::function<QCoro::Task<>()>;

    virtual ~LoginService() = default;
    virtual QCoro::Task<LoginResult> loginWithCode(std::shared_ptr<UserStorage> store, std::string code,
                                                   BeforeAccountChange beforeAccountChange) = 0;
    // When the code belongs to another account, the result may carry a session token. The caller
    // then either switches with it or discards it, or the redeemed session is left over.
    virtual QCoro::Task<SessionCompletion> completeSessionWithCode(std::shared_ptr<UserStorage> store,
                                                                   std::string code) = 0;
    virtual QCoro::Task<> switchToRedeemedAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                                  BeforeAccountChange beforeAccountChange,
                                                  std::string sessionToken) = 0;
    virtual QCoro::Task<bool> discardRedeemedSession(std::string sessionToken) = 0;
};

std::shared_ptr<LoginService> loginServiceOver(std::shared_ptr<AccountAuth> auth);

}  // namespace vx
