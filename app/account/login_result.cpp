/*
 * Builds sign-in results and turns them into the text the login screen shows. A failure starts as
 * an error kind, from which failed() derives the coarser outcome; loginErrorMessage() later reads
 * the kind first and falls back on the outcome where the kind says nothing specific. Codes from a
 * redeem call enter through loginErrorForRedeemCode(), which leaves the ones it does not know to
 * its caller. No state is held between calls.
 */
#include "app/account/login_result.h"

#include "veltrix/endpoints.h"

namespace vx {

LoginResult LoginResult::succeeded(std::string accountId, std::optional<std::string> message) {
    return LoginResult{LoginOutcome::success, std::move(accountId), std::move(message), std::nullopt};
}

LoginResult LoginResult::failed(LoginErrorKind kind) {
    // Not the code's fault: the network, the backend's limit, or this computer's disk.
    const bool network = kind == LoginErrorKind::network || kind == LoginErrorKind::rateLimited ||
                         kind == LoginErrorKind::notStored || kind == LoginErrorKind::acceptedNotStored ||
                         kind == LoginErrorKind::previousLeftNotStored;
    // The kind is kept beside the outcome because several kinds share one: expired and used both
    // become invalidCode, and only the kind lets the message tell them apart.
    return LoginResult{network ? LoginOutcome::networkError : LoginOutcome::invalidCode, std::nullopt, std::nullopt,
                       kind};
}

// The match is exact, so "Expired" or an empty code gives nullopt just as "invalid" does.
std::optional<LoginErrorKind> loginErrorForRedeemCode(const std::string& code) {
    if (code == "network") return LoginErrorKind::network;
    if (code == "rate_limited") return LoginErrorKind::rateLimited;
    if (code == "expired") return LoginErrorKind::expired;
    if (code == "used") return LoginErrorKind::used;
    return std::nullopt;
}

std::optional<std::string> loginErrorMessage(const LoginResult& result) {
    if (result.outcome == LoginOutcome::success) return std::nullopt;
    const std::string site = VX_WEB_SITE_HOST;
    constexpr const char* kNetworkText = "Не удалось проверить код. Проверь интернет и попробуй снова.";
    // A failed result without a kind is read as invalid, which leads to the outcome check after
    // the switch.
    switch (result.errorKind.value_or(LoginErrorKind::invalid)) {
        case LoginErrorKind::expired:
            return "Код входа истёк или заменён новым. Возьмите свежий код в личном кабинете на " + site +
                   " — или в боте.";
        case LoginErrorKind::used:
            return "Этот код уже использован. Возьмите новый в личном кабинете на " + site + " — или в боте.";
        case LoginErrorKind::rateLimited:
            return std::string("Слишком много попыток. Подожди немного и попробуй снова.");
        case LoginErrorKind::network:
            return std::string(kNetworkText);
        case LoginErrorKind::needsFreshCode:
            return "Этот код больше не подходит для вашего аккаунта. Возьмите свежий код в личном кабинете на " + site +
                   " — или в боте. Доступ и оплата сохраняются, платить заново не нужно.";
        case LoginErrorKind::notStored:
            return std::string(
                "Не удалось сохранить данные VXVPN на этом компьютере: нет места на диске или доступа к папке "
                "данных. Код не проверялся — освободи место или верни доступ и попробуй снова.");
        case LoginErrorKind::acceptedNotStored:
            return std::string(
                "Код принят, но вход не удалось сохранить на этом компьютере: нет места на диске или доступа к папке "
                "данных VXVPN. Освободи место или верни доступ и войди снова со свежим кодом.");
        case LoginErrorKind::previousLeftNotStored:
            return std::string(
                "Прежний вход завершён, а новый не удалось сохранить на этом компьютере: нет места на диске или "
                "доступа к папке данных VXVPN. Сейчас здесь нет входа ни в один аккаунт. Освободи место или верни "
                "доступ и войди снова со свежим кодом.");
        // Leaves the switch instead of returning, so that a networkError outcome without a kind
        // still gets the network text. A kind added to the enum without a case of its own would
        // end up at these general texts too.
        case LoginErrorKind::invalid:
            break;
    }
    if (result.outcome == LoginOutcome::networkError) return std::string(kNetworkText);
    return std::string("Код не подошёл.");
}

}  // namespace vx
