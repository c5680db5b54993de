#pragma once
// Which programs (Windows) and app packages (phone) may leave the tunnel, and the path form the
// core's process rules match.
#include <optional>
#include <string>
#include <string_view>

namespace vx {

enum class AppRejection { invalid, protectedApp, browser, system };

std::string_view message(AppRejection rejection);
// "AppRejection." + the value's name.
std::string toString(AppRejection rejection);

// Trimmed, "/" written as "\", every run of backslashes as one.
std::string normalizeWindowsExePath(std::string_view path);

// None when the program may be excepted. `windowsDir` defaults to "c:\windows".
std::optional<AppRejection> checkWindowsExePath(std::string_view path,
                                                const std::optional<std::string>& windowsDir = std::nullopt);

// The RE2 expression matching exactly this program's path, in any letter case.
std::string windowsProcessPathRegex(std::string_view path);
std::string re2Escape(std::string_view text);

std::optional<AppRejection> checkAndroidPackage(std::string_view packageId, bool isBrowser = false);
bool isProtectedAndroidPackage(std::string_view packageId);

}  // namespace vx
