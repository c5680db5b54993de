/*
 * Puts AccountAuth behind the LoginService interface. Each call moves its arguments on and returns
 * the task it gets back, so results and exceptions reach the caller as AccountAuth produced them.
 * The adapter keeps no state besides the shared pointer.
 */
#include "app/screen_models/login_service.h"

#include "app/account/account_auth.h"

namespace vx {
namespace {

class AuthLoginService final : public LoginService {
public:
    explicit AuthLoginService(std::shared_ptr<AccountAuth> auth) : _auth(std::move(auth)) {}

    QCoro::Task<LoginResult> loginWithCode(std::shared_ptr<UserStorage> store, std::string code,
                                           BeforeAccountChange beforeAccountChange) override {
        // The task is returned and not awaited here, which keeps this method from being a
        // coroutine with a frame of its own.
        return _auth->loginWithCode(std::move(store), std::move(code), std::move(beforeAccountChange));
    }
    QCoro::Task<SessionCompletion> completeSessionWithCode(std::shared_ptr<UserStorage> store,
                                                           std::string code) override {
        return _auth->completeSessionWithCode(std::move(store), std::move(code));
    }
    QCoro::Task<> switchToRedeemedAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                          BeforeAccountChange beforeAccountChange,
                                          std::string sessionToken) override {
        return _auth->switchToRedeemedAccount(std::move(store), std::move(accountId), std::move(beforeAccountChange),
                                              std::move(sessionToken));
    }
    QCoro::Task<bool> discardRedeemedSession(std::string sessionToken) override {
        return _auth->discardRedeemedSession(std::move(sessionToken));
    }

private:
    // Shared ownership keeps the AccountAuth alive as long as this service. It must not be null,
    // since the calls use it unchecked.
    std::shared_ptr<AccountAuth> _auth;
};

}  // namespace

// Callers get the interface type, so the adapter class can stay local to this file.
std::shared_ptr<LoginService> loginServiceOver(std::shared_ptr<AccountAuth> auth) {
    return std::make_shared<AuthLoginService>(std::move(auth));
}

}  // namespace vx
