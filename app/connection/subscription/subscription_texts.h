#pragma once

#include <optional>
#include <string>

namespace vx {

// The user texts of the subscription-based path, shown as they stand.
inline constexpr const char* kSubscriptionFetchFailedMessage =
    "Не удалось получить VPN-конфиг. Проверь интернет и попробуй снова.";
inline constexpr const char* kSubscriptionNoAccessMessage =
    "Нет активного VPN-доступа. Войдите в аккаунт с активным доступом или активируйте доступ в Veltrix.";
inline constexpr const char* kSubscriptionServiceUnavailableMessage =
    "Сервис VPN временно недоступен. Попробуйте позже.";

// The text for the backend's status of a failed fetch (none: no answer).
std::string subscriptionFailureText(std::optional<int> status);

}  // namespace vx
