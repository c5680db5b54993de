/*
 * Runs the sign-in flows over the login service and, when one succeeds, has the settings reloaded
 * and the connection told. Each flow holds a Running object, whose shared count drives underWay()
 * and the change callbacks. That object keeps the SignIn alive through shared_from_this(), so a
 * SignIn must be owned by a shared_ptr. A failure skips the follow-up work, apart from a reload
 * when the previous account was already left.
 */
#include "app/screen_models/sign_in.h"

#include "app/account/sign_in_not_stored.h"
#include "app/foundation/text/bounded_text.h"
#include "app/foundation/text/text_trim.h"

namespace vx {

// Marks a sign-in under way for as long as it lives.
class SignIn::Running {
public:
    // Overlapping sign-ins are counted: two of them take the count 0, 1, 2, 1, 0, and listeners
    // hear only the first step and the last.
    explicit Running(std::shared_ptr<SignIn> signIn) : _signIn(std::move(signIn)) {
        if (++_signIn->_running == 1) _signIn->_changes.notify();
    }
    ~Running() {
        // The count drops before the callbacks run, so a listener that asks underWay() gets false.
        if (--_signIn->_running == 0) _signIn->_changes.notify();
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    std::shared_ptr<SignIn> _signIn;
};

SignIn::SignIn(Services services) : _services(std::move(services)) {}

void SignIn::_readAgainIfLeft(const SignInNotStored& failed) {
    // The account held before now reads as signed out: every screen must read it so.
    if (failed.previousLeft()) _services.reloadStorage();
}

QCoro::Task<LoginResult> SignIn::withCode(std::shared_ptr<UserStorage> store, std::string code,
                                          std::shared_ptr<ScreenHost> host) {
    const Running running(shared_from_this());
    // Read before the login, which may replace the stored account. An empty text means that no
    // account was held.
    const std::string before = trimmedText(store->account().chatId().value_or(""));
    const std::shared_ptr<ConnectionActions> connection = _services.connection;
    LoginService::BeforeAccountChange vpnOff = [connection]() -> QCoro::Task<> {
        return connection->setMode(VpnMode::off);
    };
    LoginResult result;
    try {
        result = co_await _services.auth->loginWithCode(store, std::move(code), std::move(vpnOff));
    } catch (const SignInNotStored& failed) {
        _readAgainIfLeft(failed);
        throw;
    }
    // Any other outcome goes back to the caller with nothing reloaded and no notice shown.
    if (result.outcome != LoginOutcome::success) co_return result;
    if (result.message) host->snack(boundedText(*result.message, text_bounds::kLine));
    // A first sign-in has an empty earlier id and shows no notice; "12" followed by "12 " is the
    // same account once trimmed.
    if (!before.empty() && before != trimmedText(result.accountId.value_or(""))) host->snack(kOtherAccountSnack);
    _services.clearLoginLink();
    _services.reloadStorage();
    _services.connection->accountSignedIn();
    co_return result;
}

QCoro::Task<SessionCompletion> SignIn::completeSession(std::shared_ptr<UserStorage> store, std::string code) {
    const Running running(shared_from_this());
    SessionCompletion completion = co_await _services.auth->completeSessionWithCode(std::move(store), std::move(code));
    // Other outcomes leave the settings and the connection alone.
    if (completion.outcome == SessionCompletionOutcome::completed) {
        _services.reloadStorage();
        _services.connection->accountSignedIn();
    }
    co_return completion;
}

QCoro::Task<> SignIn::switchAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                    LoginService::BeforeAccountChange beforeAccountChange, std::string sessionToken,
                                    std::shared_ptr<ScreenHost> host) {
    const Running running(shared_from_this());
    try {
        co_await _services.auth->switchToRedeemedAccount(std::move(store), std::move(accountId),
                                                         std::move(beforeAccountChange), std::move(sessionToken));
    } catch (const SignInNotStored& failed) {
        _readAgainIfLeft(failed);
        throw;
    }
    _services.reloadStorage();
    _services.connection->accountSignedIn();
    // Shown without comparing ids, unlike in withCode().
    host->snack(kOtherAccountSnack);
}

}  // namespace vx
