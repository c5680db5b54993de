/*
 * Answers the exceptions screen's questions about programs on Windows, using the file dialog, the
 * core service and file checks. A picked path is normalised, given a label from its file name and
 * compared with the browsers the core reports. Browser paths are normalised and lower-cased on
 * both sides, so spelling differences in case do not hide a match.
 */
#include "app/exceptions/unicode_text.h"
#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "app/core_client/vpn_core_api.h"

namespace vx {
namespace {

// Splits at the last backslash only, so it expects a Windows path; text without a backslash comes
// back whole.
std::string fileNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lowerPath(const std::string& path) { return toLowerUnicode(normalizeWindowsExePath(path)); }

}  // namespace

WindowsVpnExceptionsDevice::WindowsVpnExceptionsDevice(std::shared_ptr<ProgramFileDialog> dialog,
                                                       std::shared_ptr<VpnCoreApi> core,
                                                       std::shared_ptr<FileExistence> files)
    : _dialog(std::move(dialog)), _core(std::move(core)), _files(std::move(files)) {}

QCoro::Task<std::optional<InstalledApp>> WindowsVpnExceptionsDevice::pickProgram() {
    const std::shared_ptr<ProgramFileDialog> dialog = _dialog;
    const std::optional<std::string> chosen = co_await dialog->pickOne("Программа", "exe");
    if (!chosen) {
        co_return std::nullopt;
    }
    // The id keeps its letter case; lowering happens only for comparisons.
    InstalledApp app{.id = normalizeWindowsExePath(*chosen)};
    app.label = fileNameOf(app.id);
    // The length check keeps the subtraction from wrapping on names under four characters. A file
    // name of "Foo.EXE" gives the label "Foo", while "Foo.bin" stays whole.
    if (app.label.size() >= 4 && toLowerUnicode(app.label.substr(app.label.size() - 4)) == ".exe") {
        app.label.resize(app.label.size() - 4);
    }
    const std::set<std::string> browsers = co_await registeredBrowsers();
    app.isBrowser = isRegisteredBrowser(app.id, browsers);
    co_return app;
}

// Paths come back exactly as given, so the caller can look up its own strings in the result;
// duplicates collapse into one.
QCoro::Task<std::set<std::string>> WindowsVpnExceptionsDevice::installed(std::vector<std::string> paths) {
    std::set<std::string> present;
    for (const std::string& path : paths) {
        if (_files->isFile(path)) present.insert(path);
    }
    co_return present;
}

QCoro::Task<std::set<std::string>> WindowsVpnExceptionsDevice::registeredBrowsers() {
    const std::shared_ptr<VpnCoreApi> core = _core;
    const std::optional<std::vector<std::string>> paths = co_await core->registeredBrowsers();
    std::set<std::string> browsers;
    // No answer from the core gives an empty set, so a picked program is then simply not flagged
    // as a browser.
    for (const std::string& path : paths.value_or(std::vector<std::string>{})) browsers.insert(lowerPath(path));
    co_return browsers;
}

// `browsers` must already be in lowerPath form, as registeredBrowsers returns it. The name
// comparison also finds copies in other folders: "d:\portable\web.exe" matches a registered
// "c:\apps\web.exe".
bool WindowsVpnExceptionsDevice::isRegisteredBrowser(const std::string& path, const std::set<std::string>& browsers) {
    const std::string lowered = lowerPath(path);
    if (browsers.count(lowered) != 0) return true;
    const std::string name = fileNameOf(lowered);
    for (const std::string& browser : browsers) {
        if (fileNameOf(browser) == name) return true;
    }
    return false;
}

}  // namespace vx
