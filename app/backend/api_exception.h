#pragma once

#include <exception>
#include <optional>
#include <string>

namespace vx {

struct ApiExceptionDetails {
    std::optional<int> statusCode;
    bool sessionInvalid = false;       // the user must sign in again
    std::optional<std::string> cause;  // machine-readable
    bool sessionNotRestored = false;   // retry once the stored session has settled
    bool noAccess = false;             // the account has no subscription for this access
};

// The failure of backend and connect operations, carrying the final user text.
class ApiException : public std::exception {
public:
    using Details = ApiExceptionDetails;

    explicit ApiException(std::string message, Details details = {});

    const std::string& message() const { return _message; }
    const std::optional<int>& statusCode() const { return _details.statusCode; }
    bool sessionInvalid() const { return _details.sessionInvalid; }
    const std::optional<std::string>& cause() const { return _details.cause; }
    bool sessionNotRestored() const { return _details.sessionNotRestored; }
    bool noAccess() const { return _details.noAccess; }

    // "ApiException(<status or null>): <message>"
    const std::string& toString() const { return _text; }
    const char* what() const noexcept override { return _text.c_str(); }

private:
    std::string _message;
    Details _details;
    std::string _text;
};

inline constexpr const char* kSignInAgainText =
    "Нужно войти заново — сессия больше не действует. Откройте «Личный кабинет» и войдите по коду из бота.";
inline constexpr const char* kAccountStorageUnreadableText =
    "Не удалось прочитать данные аккаунта на этом устройстве. Повторите попытку — подписка не затронута";
inline constexpr const char* kSessionRestoringText = "Сессия ещё восстанавливается, попробуйте ещё раз";
// A failure of no known kind (a fault of the client itself, logged where it happened).
inline constexpr const char* kUnexpectedFailureText = "Не удалось выполнить запрос. Повторите попытку";

// The 401 failure: sign in again.
ApiException sessionInvalidException();

}  // namespace vx
