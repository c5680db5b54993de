#pragma once

#include <optional>
#include <string>

namespace vx {

enum class LoginOutcome { success, invalidCode, networkError };
// notStored: this computer could not store what the sign-in needs, before the code was tried;
// acceptedNotStored: the code was accepted (and spent), but the sign-in could not be stored;
// previousLeftNotStored: the same, after the session held before had been ended: no sign-in is left.
enum class LoginErrorKind {
    invalid,
    expired,
    used,
    rateLimited,
    network,
    needsFreshCode,
    notStored,
    acceptedNotStored,
    previousLeftNotStored
};

struct LoginResult {
    LoginOutcome outcome = LoginOutcome::success;
    std::optional<std::string> accountId;  // on success
    std::optional<std::string> message;    // a notice after a promo sign-in
    std::optional<LoginErrorKind> errorKind;

    static LoginResult succeeded(std::string accountId, std::optional<std::string> message = std::nullopt);
    static LoginResult failed(LoginErrorKind kind);
    bool operator==(const LoginResult&) const = default;
};

enum class SessionCompletionOutcome { completed, otherAccount, failed, notSignedIn };

struct SessionCompletion {
    SessionCompletionOutcome outcome = SessionCompletionOutcome::notSignedIn;
    std::optional<LoginResult> failure;       // for failed
    std::optional<std::string> accountId;     // for otherAccount
    std::optional<std::string> sessionToken;  // for otherAccount
};

// The failure of a redeem code ("network", "rate_limited", "expired", "used"); none for "invalid"
// and any other code, which each operation handles on its own.
std::optional<LoginErrorKind> loginErrorForRedeemCode(const std::string& code);

// The login screen's text for a result; none on success.
std::optional<std::string> loginErrorMessage(const LoginResult& result);

}  // namespace vx
