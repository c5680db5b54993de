/*
 * Sorts prepare statuses in two independent ways: whether they withdraw what was issued, and which
 * user text and flags the failure carries. The attempt applies the first before looking for a
 * stored body and the second only when no configuration is left.
 */
#include "app/connection/attempt/full_vpn_prepare_failure.h"

namespace vx {

// No status is not a denial. Nor is "gate_off", although its exception below also carries
// `noAccess`: it leaves stored configurations in place.
bool isFullVpnDenial(const std::optional<std::string>& status) {
    return status && (*status == "not_entitled" || *status == "not_allowlisted" || *status == "expired" ||
                      *status == "revoked" || *status == "auth_required");
}

ApiException fullVpnPrepareFailure(const std::optional<std::string>& status) {
    const std::string word = status.value_or("");
    if (word == "auth_required") {
        return ApiException(kSignInAgainText, {.statusCode = 401, .sessionInvalid = true});
    }
    if (word == "rate_limited") {
        return ApiException("Слишком много запросов. Подождите немного и повторите подключение. Повторно платить не нужно.",
                            {.statusCode = 429});
    }
    if (word == "preparing") {
        return ApiException("Доступ подготавливается. Попробуйте немного позже.");
    }
    if (word == "not_configured" || word == "node_unavailable" || word == "credential_unavailable") {
        return ApiException("Настройки подключения временно недоступны. Попробуйте позже.");
    }
    if (word == "gate_off") {
        return ApiException("Нет активного VPN-доступа. Войдите в аккаунт с активным доступом или активируйте доступ в "
                            "личном кабинете.",
                            {.statusCode = 404, .noAccess = true});
    }
    // A body our own builder refused says nothing about the account's access.
    if (!status || word == "error" || word == "bad_request" || word == "adapter_rejected") {
        return ApiException("Не удалось подключиться. Попробуй ещё раз или напиши в поддержку.");
    }
    // Reached by "not_entitled", "not_allowlisted", "expired" and "revoked", and also by a status
    // not listed above, so a new status reads as missing access until it gets its own branch.
    return ApiException("Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.", {.noAccess = true});
}

}  // namespace vx
