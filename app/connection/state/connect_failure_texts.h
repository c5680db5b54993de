#pragma once

#include <string>

namespace vx {

// The user texts of a failed connect, shown as they stand.
inline constexpr const char* kGenericConnectFailureMessage =
    "Не удалось подключиться. Попробуй ещё раз или напиши в поддержку.";
// A step of the connect could not store what it had to on this computer: not the server's fault.
inline constexpr const char* kSettingsNotStoredConnectMessage =
    "Не удалось сохранить данные VXVPN на этом компьютере: нет места на диске или доступа к папке данных. "
    "Освободи место или верни доступ и попробуй снова.";
inline constexpr const char* kFullVpnUnavailableUserMessage =
    "Full VPN пока недоступен на этом аккаунте. Проверьте доступ в профиле.";
inline constexpr const char* kVpnPermissionRefusedMessage =
    "Android не разрешил подключение VPN. Нажмите «Разрешить VPN» и подтвердите системный запрос.";
inline constexpr const char* kVpnPermissionErrorMessage =
    "Android не показал запрос разрешения — возможно, активен другой VPN. Откройте настройки VPN и выберите Veltrix.";

// No usable account id is stored: where to find the access code.
std::string accessCodeMissingMessage();

}  // namespace vx
