/*
 * Pins how a Windows program path or an Android package name is judged before it may bypass the
 * VPN. A path is first brought to one spelling and then checked; the check answers with a refusal
 * reason, or with nothing when the item is accepted. The regular expression for matching a running
 * program is built from the same spelling, so both speak of the same file.
 */
#include <gtest/gtest.h>

#include "app/exceptions/vpn_exception_program_checks.h"

namespace vx {
namespace {

TEST(WindowsExePath, HasOneNormalForm) {
    // Outer blanks go, forward slashes turn into backslashes, and a run of separators shrinks to
    // one.
    EXPECT_EQ(normalizeWindowsExePath("  C:/Games//Tool\\\\\\x.exe \t"), "C:\\Games\\Tool\\x.exe");
    // The doubled start of a network path shrinks as well. What remains has no drive letter, and
    // such a path is invalid in the table below.
    EXPECT_EQ(normalizeWindowsExePath("\\\\server\\share\\a.exe"), "\\server\\share\\a.exe");
}

TEST(WindowsExePath, ChecksRefuseWhatMustStayInTheTunnel) {
    using R = AppRejection;
    const std::pair<const char*, std::optional<R>> cases[] = {
        {"C:\\Games\\tool.exe", std::nullopt},
        {"c:/Games/Tool/TOOL.EXE", std::nullopt},
        {"D:\\Windows\\x.exe", std::nullopt},  // another drive's Windows folder is not known by default
        {"C:\\Games\\tool.bat", R::invalid},
        {"Games\\tool.exe", R::invalid},
        {"\\\\srv\\share\\a.exe", R::invalid},
        {"C:\\a\\b?.exe", R::invalid},
        {"C:\\.exe", R::invalid},
        {"D:\\X\\VXVPN.exe", R::protectedApp},
        {"C:\\bin\\sing-box.exe", R::protectedApp},
        {"D:\\Games\\Launcher.exe", R::browser},
        {"C:\\Users\\u\\browser.exe", R::browser},
        {"C:\\Program Files (x86)\\Microsoft\\EdgeUpdate\\MicrosoftEdgeUpdate.exe", R::browser},
        {"C:\\x\\EdgeWebView\\Application\\host.exe", R::browser},
        {"E:\\Tools\\cmd.exe", R::system},
        {"C:\\Windows\\System32\\notepad.exe", R::system},
        {"c:\\WINDOWS\\notepad.exe", R::system},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(checkWindowsExePath(path), expected) << path;
    // A supplied Windows folder turns the path that the table accepts into a system one.
    EXPECT_EQ(checkWindowsExePath("D:\\Windows\\x.exe", std::string("D:\\Windows")), R::system);
    EXPECT_EQ(checkWindowsExePath("C:\\Windows\\x.exe", std::string("")), R::system) << "empty folder: the default";
}

TEST(WindowsExePath, RegexMatchesOnlyThatPathInAnyCase) {
    // Normalising comes before escaping: the doubled slash leaves one separator, which is then
    // written as an escaped backslash. The anchors stop a longer path from matching.
    EXPECT_EQ(windowsProcessPathRegex("C:/My.App (x86)//a+b.exe"), "(?i)^C:\\\\My\\.App \\(x86\\)\\\\a\\+b\\.exe$");
    EXPECT_EQ(re2Escape("\\.+*?()|[]{}^$-_"), "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$-_");
}

TEST(AndroidPackage, ChecksPatternProtectionAndBrowsers) {
    using R = AppRejection;
    // The long name has 4 + 252 = 256 characters, all of them allowed ones.
    const std::pair<std::string, std::optional<R>> cases[] = {
        {"com.example.app", std::nullopt},
        {"com.Example_2.app", std::nullopt},
        {"com.my-app.x", R::invalid},
        {"com.1app", R::invalid},
        {"single", R::invalid},
        {"com." + std::string(252, 'a'), R::invalid},
        {"com.korrand.othergame", R::protectedApp},
        {"com.veltrix.veltrix", R::protectedApp},
        {"org.mozilla.firefox", R::browser},
        {"com.UCMobile.intl", R::browser},
    };
    for (const auto& [id, expected] : cases) EXPECT_EQ(checkAndroidPackage(id), expected) << id;
    // The flag alone makes an otherwise accepted package a browser.
    EXPECT_EQ(checkAndroidPackage("com.example.app", true), R::browser);
}

TEST(AppRejection, MessagesAreTheSystemsOwn) {
    EXPECT_EQ(message(AppRejection::invalid), "Неверное приложение.");
    EXPECT_EQ(message(AppRejection::protectedApp), "Это приложение всегда работает через VPN (Veltrix или игра Korrand).");
    EXPECT_EQ(message(AppRejection::browser),
              "Браузер нельзя исключить целиком — добавьте нужный сайт через «Добавить сайт».");
    EXPECT_EQ(message(AppRejection::system), "Системное приложение или программу исключить нельзя.");
    EXPECT_EQ(toString(AppRejection::system), "AppRejection.system");
}

}  // namespace
}  // namespace vx
