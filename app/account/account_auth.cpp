/*
 * Signs accounts in, switches between them and signs them out by ordering three kinds of steps:
 * calls to the server, writes to the user store and changes of the token the API client holds. A
 * login code is redeemed first and goes to the promo login only when the refusal has no known
 * meaning. Both login paths end in _storeSignIn, which leaves a different account before it stores
 * the new one. A stored account is marked as leaving before the server is asked to end its
 * session, and writes that follow an accepted code run through storeAccepted, so their failure
 * tells how far things had got.
 */
#include "app/account/account_auth.h"

#include "app/account/account_id.h"
#include "app/account/account_left_not_cleared.h"
#include "app/account/sign_in_not_stored.h"
#include "app/backend/api_exception.h"
#include "app/backend/redeem_exception.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"

namespace vx {
namespace {

// A step after the backend accepted the code: a failure to store says the code was spent, and
// whether the session held before had been ended by then.
template <typename T>
QCoro::Task<T> storeAccepted(QCoro::Task<T> step, bool previousLeft) {
    try {
        // A QCoro task starts when it is created, but its exception surfaces at this co_await,
        // inside the try block.
        co_return co_await std::move(step);
    } catch (const SignInNotStored&) {
        // An inner step has already converted this failure; wrapping it again would overwrite its
        // own record of whether the previous account was left.
        throw;
    } catch (const SettingsWriteFailed& failed) {
        logLine(log_tags::kAccountAuthV1, std::string("the accepted sign-in could not be stored") +
                                              (previousLeft ? " (the account signed in before was left): " : ": ") +
                                              failed.what());
        throw SignInNotStored(failed, previousLeft);
    }
}

}  // namespace

AccountAuth::AccountAuth(std::shared_ptr<ApiClient> api, std::shared_ptr<PromoLogin> promo,
                         std::function<void()> onSessionEstablished)
    : _api(std::move(api)), _promo(std::move(promo)), _onSessionEstablished(std::move(onSessionEstablished)) {}

void AccountAuth::_established(std::optional<std::string> token) {
    // The client gets the token before the callback runs, so whatever the callback sets off
    // already uses the new session.
    _api->setSession(std::move(token));
    if (_onSessionEstablished) _onSessionEstablished();
}

QCoro::Task<std::string> AccountAuth::_deviceId(std::shared_ptr<UserStorage> store) {
    co_return co_await store->device().ensureInstallId();
}

// Asks the server whether the id alone is acceptable; an empty result means yes. A 401 becomes
// needsFreshCode, 403 and 404 become invalid, and anything else, such as a 500 or a failure
// without a status (read as 0), becomes network.
QCoro::Task<std::optional<LoginResult>> AccountAuth::_probe(std::string accountId) {
    Outcome<void> probe = co_await settle(_api->verifyAccountIdentity(accountId));
    if (!probe.failed()) co_return std::nullopt;
    try {
        std::rethrow_exception(probe.error());
    } catch (const ApiException& failure) {
        const int status = failure.statusCode().value_or(0);
        if (status == 401) co_return LoginResult::failed(LoginErrorKind::needsFreshCode);
        if (status == 403 || status == 404) co_return LoginResult::failed(LoginErrorKind::invalid);
        logLine(log_tags::kAccountAuthV1, "account probe failed: " + failure.toString());
    } catch (...) {
        logLine(log_tags::kAccountAuthV1, "account probe failed: " + describeException(probe.error()));
    }
    co_return LoginResult::failed(LoginErrorKind::network);
}

// Answers whether the stored account is now marked as left. With no token to end, nothing is
// marked, the server is not asked and the answer is false.
QCoro::Task<bool> AccountAuth::_endStoredSession(std::shared_ptr<UserStorage> store) {
    if (!store->account().sessionTokenToEnd()) co_return false;
    // Unconfirmed or not, the account is left here: it reads as signed out from now on.
    if (!co_await revokeRemoteSession(store)) {
        logLine(log_tags::kAccountAuthV1, "the server did not confirm the end of the session left");
    }
    _api->setSession(std::nullopt);  // ended: no later request may carry it
    co_return store->account().leaving();
}

QCoro::Task<bool> AccountAuth::_leavePreviousAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                                     BeforeAccountChange beforeAccountChange) {
    const std::string previous = trimmedText(store->account().chatId().value_or(""));
    // The same account stays: only its session is replaced, once the new one is stored.
    if (previous.empty() || previous == trimmedText(accountId)) co_return false;
    // False here, because a write that fails in this step is the leaving mark, which comes before
    // any word to the server. The next step passes on what this one found.
    const bool ended = co_await storeAccepted(_endStoredSession(store), false);
    if (beforeAccountChange) co_await storeAccepted(beforeAccountChange(), ended);
    co_await storeAccepted(store->clearAccount(), true);
    // Gone from this computer, with or without a session: what fails now must say so.
    co_return true;
}

QCoro::Task<> AccountAuth::_storeSignIn(std::shared_ptr<UserStorage> store, std::string accountId,
                                        std::optional<std::string> token, BeforeAccountChange beforeAccountChange) {
    // None while the stored account is being left: its session was ended by that leave.
    const std::optional<std::string> held = store->account().sessionToken();
    const bool left = co_await _leavePreviousAccount(store, accountId, std::move(beforeAccountChange));
    co_await storeAccepted(store->account().storeSignIn(accountId, token), left);
    if (token) {
        _established(token);
    } else {
        // A sign-in by id alone drops the client's token and does not run the callback, since no
        // session was established.
        _api->setSession(std::nullopt);
    }
    // Ended only now, so that a sign-in that could not be stored keeps a session that works.
    if (!left && held && held != token) spawn(_api->revokeSessionToken(*held), "revoking the replaced session");
}

// Tries the code in two ways. A redeemed session signs in directly; otherwise the promo login
// names an account, with a session token or with an id that _probe has to confirm.
QCoro::Task<LoginResult> AccountAuth::loginWithCode(std::shared_ptr<UserStorage> store, std::string code,
                                                    BeforeAccountChange beforeAccountChange) {
    const std::string trimmed = trimmedText(code);
    if (trimmed.empty()) co_return LoginResult::failed(LoginErrorKind::invalid);
    // Fetched before the code is sent, so that a failing write of the install id does not cost the
    // user the code.
    const std::string deviceId = co_await _deviceId(store);

    std::optional<RedeemedSession> redeemed;
    try {
        redeemed = co_await _api->redeemLoginCode(trimmed, deviceId);
    } catch (const RedeemException& failure) {
        // A refusal with a known meaning ends the login. One without leaves redeemed empty, and
        // the code goes on to the promo login below.
        if (const auto kind = loginErrorForRedeemCode(failure.code())) co_return LoginResult::failed(*kind);
    }

    if (redeemed) {
        const std::optional<std::string> account = acceptedAccountId(redeemed->account);
        // A blank session is refused rather than stored, since it would leave an account signed in
        // with a token that carries nothing.
        if (!account || trimmedText(redeemed->session).empty()) {
            logLine(log_tags::kAccountAuthV1, "the redeem answer named no usable account or session");
            co_return LoginResult::failed(LoginErrorKind::invalid);
        }
        co_await _storeSignIn(store, *account, redeemed->session, std::move(beforeAccountChange));
        co_return LoginResult::succeeded(*account);
    }

    const PromoLoginResult promo = co_await _promo->resolve(trimmed, deviceId);
    // Ids the configuration API would refuse are refused here, not at every later connect.
    const std::optional<std::string> account = acceptedAccountId(promo.accountId);
    if (!account) co_return LoginResult::failed(LoginErrorKind::invalid);

    // A session token makes the probe unnecessary; only an id that comes without one has to be
    // confirmed first.
    if (promo.sessionToken) {
        co_await _storeSignIn(store, *account, promo.sessionToken, std::move(beforeAccountChange));
        co_return LoginResult::succeeded(*account, promo.message);
    }

    if (std::optional<LoginResult> failure = co_await _probe(*account)) co_return std::move(*failure);
    // Linked by id alone: a token the same account had goes too, and is revoked on the server.
    co_await _storeSignIn(store, *account, std::nullopt, std::move(beforeAccountChange));
    co_return LoginResult::succeeded(*account, promo.message);
}

QCoro::Task<SessionCompletion> AccountAuth::completeSessionWithCode(std::shared_ptr<UserStorage> store,
                                                                    std::string code) {
    const std::optional<std::string> stored = store->account().chatId();
    // Only a verified account with a usable id can be completed; otherwise the default
    // SessionCompletion is returned and the code is not sent.
    if (!store->account().verified() || !isValidChatId(stored)) co_return SessionCompletion{};
    const std::string trimmed = trimmedText(code);
    auto failed = [](LoginErrorKind kind) {
        return SessionCompletion{SessionCompletionOutcome::failed, LoginResult::failed(kind), {}, {}};
    };
    if (trimmed.empty()) co_return failed(LoginErrorKind::invalid);
    const std::string deviceId = co_await _deviceId(store);

    Outcome<RedeemedSession> answer = co_await settle(_api->redeemLoginCode(trimmed, deviceId));
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error());
        } catch (const RedeemException& failure) {
            // There is no promo login to fall back on here, so a refusal without a known meaning
            // counts as an invalid code.
            co_return failed(loginErrorForRedeemCode(failure.code()).value_or(LoginErrorKind::invalid));
        } catch (...) {
            logLine(log_tags::kAccountAuthV1, "completing the session failed: " + describeException(answer.error()));
            co_return failed(LoginErrorKind::network);
        }
    }
    RedeemedSession redeemed = answer.take();
    if (trimmedText(redeemed.account) != trimmedText(*stored)) {
        // Nothing is stored for another account. Its id and live session go back to the caller,
        // who can pass them to switchToRedeemedAccount or end the session with
        // discardRedeemedSession.
        co_return SessionCompletion{SessionCompletionOutcome::otherAccount, std::nullopt, trimmedText(redeemed.account),
                                    redeemed.session};
    }
    // Read before the next line overwrites it; afterwards the replaced token could no longer be
    // revoked.
    const std::optional<std::string> oldToken = store->account().sessionToken();
    co_await storeAccepted(store->account().setSessionToken(redeemed.session), false);
    _established(redeemed.session);
    // Revoked only once the new token is stored, and not when both are the same, which would end
    // the session in use.
    if (oldToken && !oldToken->empty() && *oldToken != redeemed.session) {
        spawn(_api->revokeSessionToken(*oldToken), "revoking the replaced session");
    }
    co_return SessionCompletion{SessionCompletionOutcome::completed, {}, {}, {}};
}

QCoro::Task<> AccountAuth::switchToRedeemedAccount(std::shared_ptr<UserStorage> store, std::string accountId,
                                                   BeforeAccountChange beforeAccountChange, std::string sessionToken) {
    // Unlike _storeSignIn, this does not compare ids: the stored account is ended and cleared in
    // any case, in the order session, callback, clearing, new sign-in.
    const bool left = co_await storeAccepted(_endStoredSession(store), false);
    // Turning the VPN off stores the mode: once a session is ended, its failure is this one's too.
    if (beforeAccountChange) co_await storeAccepted(beforeAccountChange(), left);
    co_await storeAccepted(store->clearAccount(), left);
    // True from here on, whether or not a session was ended, because the clearing above has
    // succeeded.
    co_await storeAccepted(store->account().storeSignIn(trimmedText(accountId), sessionToken), true);
    _established(sessionToken);
}

QCoro::Task<bool> AccountAuth::discardRedeemedSession(std::string sessionToken) {
    co_return co_await _api->revokeSessionToken(std::move(sessionToken));
}

QCoro::Task<> AccountAuth::_markLeaving(std::shared_ptr<UserStorage> store) {
    // An account already marked is not written again, so a repeated logout or revoke can go on
    // without this write.
    if (!store->account().leaving()) co_await store->account().markLeaving();
}

QCoro::Task<bool> AccountAuth::revokeRemoteSession(std::shared_ptr<UserStorage> store) {
    const std::optional<std::string> token = store->account().sessionTokenToEnd();
    if (!token) co_return true;
    co_await _markLeaving(store);
    // The confirming call takes no token and works on the client's session, so the stored token
    // has to be put there first. It stays there afterwards; _endStoredSession removes it.
    _api->setSession(*token);
    co_return co_await _api->revokeSessionConfirmed();
}

QCoro::Task<> AccountAuth::logout(std::shared_ptr<UserStorage> store) {
    if (const std::optional<std::string> token = store->account().sessionTokenToEnd()) {
        co_await _markLeaving(store);
        _api->setSession(*token);
        co_await _api->logout();
    }
    // Dropped before the clearing, so the client holds no token even when the store cannot be
    // written.
    _api->setSession(std::nullopt);
    // Read before the clearing, which may change the mark; the handler below needs to know whether
    // a session had been ended.
    const bool left = store->account().leaving();
    try {
        co_await store->clearAccount();
    } catch (const SettingsWriteFailed& failed) {
        if (!left) throw;
        logLine(log_tags::kAccountAuthV1, std::string("the account left could not be cleared: ") + failed.what());
        throw AccountLeftNotCleared(failed);
    }
}

QCoro::Task<bool> AccountAuth::revalidateStored(std::shared_ptr<UserStorage> store) {
    const std::optional<std::string> id = store->account().chatId();
    if (!isValidChatId(id)) co_return false;
    if (const std::optional<std::string> token = store->account().sessionToken()) {
        // A stored session is handed over without asking the server, so an expired one shows only
        // at a later request.
        _established(*token);
        co_return true;
    }
    // An account confirmed earlier stays usable without a session and without a request.
    if (store->account().verified()) co_return true;
    const std::optional<LoginResult> failure = co_await _probe(trimmedText(*id));
    if (!failure) {
        co_await store->account().markVerified();
        co_return true;
    }
    // Only the outcome invalidCode rejects the account. After any other failure it is kept but not
    // marked verified, so the next call without a session probes again.
    co_return failure->outcome != LoginOutcome::invalidCode;
}

}  // namespace vx
