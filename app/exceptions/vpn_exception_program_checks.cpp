/*
 * Decides which programs may bypass the tunnel, for Windows by executable path and for Android by
 * package id. A Windows path is first brought to one spelling, then tested for shape, and then
 * compared in lower case with the lists of file names and with certain folders. The first test
 * that hits supplies the reason, and no value means the program is accepted. The pattern for the
 * core is built from the same normalised path but keeps its letter case and repeats none of the
 * checks, so callers have to run those themselves.
 */
#include "app/exceptions/vpn_exception_program_checks.h"

#include <algorithm>
#include <array>

#include "app/exceptions/unicode_text.h"

namespace vx {

namespace {

// Entries here and in the other two lists of programs must be in lower case, because they are
// compared with a lower-cased file name.
constexpr std::array<std::string_view, 3> kOwnPrograms = {"vxvpn.exe", "sing-box.exe", "veltrix.exe"};

constexpr std::array<std::string_view, 38> kBrowserPrograms = {
    "chrome.exe", "msedge.exe", "msedgewebview2.exe", "msedge_proxy.exe", "opera.exe", "launcher.exe",
    "firefox.exe", "brave.exe", "vivaldi.exe", "browser.exe", "iexplore.exe", "chromium.exe", "waterfox.exe",
    "librewolf.exe", "thorium.exe", "arc.exe", "yandex.exe", "atom.exe", "zen.exe", "floorp.exe",
    "palemoon.exe", "maxthon.exe", "dragon.exe", "360chrome.exe", "360se.exe", "avastbrowser.exe",
    "ccleanerbrowser.exe", "slimjet.exe", "iridium.exe", "seamonkey.exe", "k-meleon.exe", "whale.exe",
    "qqbrowser.exe", "ucbrowser.exe", "sogouexplorer.exe", "duckduckgo.exe", "sidekick.exe", "epic.exe",
};

constexpr std::array<std::string_view, 14> kSystemPrograms = {
    "svchost.exe", "explorer.exe", "lsass.exe", "services.exe", "wininit.exe", "winlogon.exe", "csrss.exe",
    "smss.exe", "dllhost.exe", "rundll32.exe", "powershell.exe", "pwsh.exe", "cmd.exe", "conhost.exe",
};

// Compared exactly as written, since package ids are case-sensitive; "com.UCMobile.intl" must keep
// its capitals.
constexpr std::array<std::string_view, 31> kBrowserPackages = {
    "com.android.chrome", "com.chrome.beta", "com.chrome.dev", "com.chrome.canary", "org.chromium.chrome",
    "com.google.android.webview", "com.android.webview", "org.mozilla.firefox", "org.mozilla.firefox_beta",
    "org.mozilla.fenix", "org.mozilla.focus", "com.opera.browser", "com.opera.browser.beta",
    "com.opera.mini.native", "com.opera.gx", "com.microsoft.emmx", "com.yandex.browser",
    "com.yandex.browser.lite", "com.yandex.browser.beta", "com.brave.browser", "com.vivaldi.browser",
    "com.duckduckgo.mobile.android", "com.sec.android.app.sbrowser", "com.huawei.browser",
    "com.mi.globalbrowser", "com.android.browser", "com.transsion.phoenix", "com.UCMobile.intl",
    "com.kiwibrowser.browser", "mark.via.gp", "com.ecosia.android",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Refuses characters that Windows does not allow in a name, along with line breaks. The drive's
// own colon is outside the tested part, so a second colon anywhere makes the path invalid.
bool isNameChar(char c) {
    switch (c) {
        case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case '\r': case '\n':
            return false;
        default:
            return true;
    }
}

// Lowers a copy of the last four characters, because the shape is tested before the caller lowers
// the whole path.
bool endsWithExe(std::string_view name) {
    if (name.size() < 4) return false;
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".exe";
}

// A drive letter, ":\", folder names, and a file name of at least one character before ".exe".
bool isWindowsProgramPath(std::string_view path) {
    if (path.size() < 3) return false;
    const char drive = path[0];
    if (!((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) || path[1] != ':' || path[2] != '\\') {
        return false;
    }
    std::string_view rest = path.substr(3);
    // Takes one name per pass. A path ending in "\" leaves an empty name and fails, as does
    // "C:\.exe", whose last name is just four characters long.
    while (true) {
        const std::size_t slash = rest.find('\\');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isNameChar)) return false;
        if (slash == std::string_view::npos) return name.size() > 4 && endsWithExe(name);
        rest = rest.substr(slash + 1);
    }
}

bool isPackageSegmentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isPackageChar(char c) { return isPackageSegmentStart(c) || (c >= '0' && c <= '9') || c == '_'; }

// At least two segments are needed, each starting with a letter: "com.a1" passes, "com" and
// "com.1a" do not.
bool matchesPackagePattern(std::string_view id) {
    int segments = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = id.find('.', start);
        const std::string_view segment = id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (segment.empty() || !isPackageSegmentStart(segment.front()) ||
            !std::all_of(segment.begin(), segment.end(), isPackageChar)) {
            return false;
        }
        ++segments;
        if (dot == std::string_view::npos) return segments >= 2;
        start = dot + 1;
    }
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view message(AppRejection rejection) {
    switch (rejection) {
        case AppRejection::invalid: return "Неверное приложение.";
        case AppRejection::protectedApp: return "Это приложение всегда работает через VPN (Veltrix или игра Korrand).";
        case AppRejection::browser:
            return "Браузер нельзя исключить целиком — добавьте нужный сайт через «Добавить сайт».";
        case AppRejection::system: return "Системное приложение или программу исключить нельзя.";
    }
    return {};
}

std::string toString(AppRejection rejection) {
    switch (rejection) {
        case AppRejection::invalid: return "AppRejection.invalid";
        case AppRejection::protectedApp: return "AppRejection.protectedApp";
        case AppRejection::browser: return "AppRejection.browser";
        case AppRejection::system: return "AppRejection.system";
    }
    return {};
}

// Turns "C:/Games//a.exe" into "C:\Games\a.exe". The two leading separators of a network path also
// shrink to one, and such a path later fails for want of a drive letter.
std::string normalizeWindowsExePath(std::string_view path) {
    std::string trimmed = trimUnicodeSpace(path);
    std::string out;
    out.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out.push_back(c);
    }
    return out;
}

std::optional<AppRejection> checkWindowsExePath(std::string_view path, const std::optional<std::string>& windowsDir) {
    const std::string normal = normalizeWindowsExePath(path);
    if (!isWindowsProgramPath(normal)) return AppRejection::invalid;
    const std::string lower = toLowerUnicode(normal);
    // The shape test above has ensured that there is a backslash, so rfind finds one and the name
    // after it is not empty.
    const std::string_view fileName = std::string_view(lower).substr(lower.rfind('\\') + 1);
    if (listed(kOwnPrograms, fileName)) return AppRejection::protectedApp;
    if (listed(kBrowserPrograms, fileName)) return AppRejection::browser;
    // Catches browser parts under any file name. The second fragment has no closing backslash, so
    // folders such as "edge beta" match as well.
    if (lower.find("\\edgewebview\\") != std::string::npos || lower.find("\\microsoft\\edge") != std::string::npos) {
        return AppRejection::browser;
    }
    if (listed(kSystemPrograms, fileName)) return AppRejection::system;
    const std::string folder =
        windowsDir && !windowsDir->empty() ? toLowerUnicode(normalizeWindowsExePath(*windowsDir)) : "c:\\windows";
    // The added backslash limits the match to the folder itself: "c:\windowsapps\a.exe" is not
    // inside "c:\windows".
    if (startsWith(lower, folder + "\\")) return AppRejection::system;
    return std::nullopt;
}

// The backslash is among the escaped characters, which matters for paths: "C:\a.exe" becomes
// "C:\\a\.exe". Bytes of non-ASCII letters pass through untouched, so UTF-8 stays whole.
std::string re2Escape(std::string_view text) {
    static constexpr std::string_view kSpecial = "\\.+*?()|[]{}^$";
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// The flag ignores letter case, as Windows does for paths, and the anchors stop a longer path that
// merely contains this one from matching.
std::string windowsProcessPathRegex(std::string_view path) {
    return "(?i)^" + re2Escape(normalizeWindowsExePath(path)) + "$";
}

// Each prefix ends in a dot, so a package whose second segment merely begins with the same letters
// is not protected.
bool isProtectedAndroidPackage(std::string_view packageId) {
    return startsWith(packageId, "com.veltrix.") || startsWith(packageId, "com.korrand.");
}

// A false isBrowser does not clear a package that is on the list. The protected test comes first,
// so a protected package flagged as a browser is still reported as protected.
std::optional<AppRejection> checkAndroidPackage(std::string_view packageId, bool isBrowser) {
    if (packageId.size() > 255 || !matchesPackagePattern(packageId)) return AppRejection::invalid;
    if (isProtectedAndroidPackage(packageId)) return AppRejection::protectedApp;
    if (isBrowser || listed(kBrowserPackages, packageId)) return AppRejection::browser;
    return std::nullopt;
}

}  // namespace vx
