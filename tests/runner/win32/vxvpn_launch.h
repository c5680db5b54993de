#pragma once
// One copy of VXVPN.exe with the test application in its data folder, and the processes started
// from it, as a user would start them.

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/shell/window_frame.h"
#include "tests/runner/win32/test_app/report_hex.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace vx::runner {

// How a failed comparison shows a frame.
inline void PrintTo(const Frame& frame, std::ostream* out) {
    *out << "(" << frame.left << ", " << frame.top << ", " << frame.right << ", " << frame.bottom << ")";
}

}  // namespace vx::runner

namespace vx::test {

inline const std::filesystem::path kStage = VX_STAGE_DIR;
inline const std::filesystem::path kTestApp = VX_TEST_APP_FILE;
// What a launch, a window or an exit may take under Wine on a loaded two-core machine: a bound
// against a hang, never a speed that is judged.
inline constexpr auto kLaunchLimit = std::chrono::seconds(180);

inline std::wstring Wide(const std::string& utf8) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// Hex links by their length and ends: long ones stay readable in a failure message.
inline std::string Briefly(const std::vector<std::string>& links) {
    std::string text;
    for (const std::string& hex : links) {
        text += "\n  " + std::to_string(hex.size() / 2) + " bytes: " + hex.substr(0, 48) + " ... " +
                hex.substr(hex.size() - std::min<std::size_t>(hex.size(), 16));
    }
    return text;
}

// The installed program: VXVPN.exe, bin\sing-box.exe and, unless told otherwise, data\app.so.
class Installation {
public:
    explicit Installation(bool withApp = true) {
        namespace fs = std::filesystem;
        fs::copy_file(kStage / "VXVPN.exe", Exe());
        fs::copy(kStage / "bin", folder_.path() / "bin", fs::copy_options::recursive);
        fs::create_directories(folder_.path() / "data");
        if (withApp) fs::copy_file(kTestApp, folder_.path() / "data" / "app.so");
    }

    std::filesystem::path Exe() const { return folder_.path() / "VXVPN.exe"; }
    std::filesystem::path ReportFile() const { return folder_.path() / "report.txt"; }

    // What the test application wrote so far, line by line.
    std::vector<std::string> Report() const {
        std::ifstream in(ReportFile(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The report as one text, for failure messages.
    std::string Transcript() const {
        std::string text;
        for (const std::string& line : Report()) text += "\n  " + line.substr(0, 120);
        return text;
    }
    bool Saw(const std::string& line) const {
        for (const std::string& seen : Report()) {
            if (seen == line) return true;
        }
        return false;
    }
    // The first line that starts with `head`, without it.
    std::optional<std::string> LineAfter(const std::string& head) const {
        for (const std::string& seen : Report()) {
            if (seen.rfind(head, 0) == 0) return seen.substr(head.size());
        }
        return std::nullopt;
    }
    // The handed-over links in order, in hex.
    std::vector<std::string> Links() const {
        std::vector<std::string> links;
        for (const std::string& seen : Report()) {
            if (seen.rfind("link ", 0) == 0) links.push_back(seen.substr(5));
        }
        return links;
    }

private:
    TempFolder folder_;
};

// One process of the installed program, its standard output and error going to a file of its own.
// One still running when the object goes is terminated.
class Launch {
public:
    Launch(const Installation& where, const std::vector<std::string>& arguments,
           const std::map<std::string, std::string>& environment = {}) {
        static int launches = 0;
        console_ = where.Exe().parent_path() / ("console-" + std::to_string(++launches) + ".txt");
        std::wstring command = L"\"" + where.Exe().wstring() + L"\"";
        for (const std::string& argument : arguments) command += L" \"" + Wide(argument) + L"\"";
        std::map<std::string, std::string> variables = environment;
        variables["VX_TEST_APP_REPORT"] = where.ReportFile().string();
        for (const auto& [name, value] : variables) ::SetEnvironmentVariableA(name.c_str(), value.c_str());
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        const HANDLE console = ::CreateFileW(console_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = console;
        startup.hStdError = console;
        const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                              where.Exe().parent_path().c_str(), &startup, &process_);
        if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
        for (const auto& [name, value] : variables) ::SetEnvironmentVariableA(name.c_str(), nullptr);
        if (!started) process_ = {};
    }
    ~Launch() {
        if (!process_.hProcess) return;
        if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_.hProcess, 99);
            ::WaitForSingleObject(process_.hProcess, static_cast<DWORD>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kLaunchLimit).count()));
        }
        ::CloseHandle(process_.hThread);
        ::CloseHandle(process_.hProcess);
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    DWORD Id() const { return process_.dwProcessId; }

    // What the process wrote to its console so far, line by line.
    std::vector<std::string> ConsoleLines() const {
        std::ifstream in(console_, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // Stops and resumes the window thread (the process's first), as a hung program would be.
    bool Suspend() const { return ::SuspendThread(process_.hThread) != static_cast<DWORD>(-1); }
    void Resume() const { ::ResumeThread(process_.hThread); }

    // The process's main window ("VXVPN"), or null.
    HWND Window() const {
        struct Search {
            DWORD process;
            HWND found = nullptr;
        } search{process_.dwProcessId};
        ::EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(context);
                DWORD owner = 0;
                ::GetWindowThreadProcessId(window, &owner);
                wchar_t title[16] = {};
                ::GetWindowTextW(window, title, 16);
                if (owner != s.process || std::wstring(title) != L"VXVPN") return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits for the end of the process: its exit code, or none when it is still running at the
    // limit. Notes meanwhile whether a window of it was ever visible.
    std::optional<DWORD> ExitCode(std::chrono::milliseconds limit = kLaunchLimit) {
        if (!Started()) return std::nullopt;
        const bool ended = eventually(
            [this] {
                if (HWND window = Window(); window && ::IsWindowVisible(window)) shown_ = true;
                return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
            },
            limit);
        if (!ended) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }
    bool EverShown() const { return shown_; }

    // The main window once it is visible, or null at the limit.
    HWND WaitShown() {
        HWND window = nullptr;
        eventually([&] { return (window = Window()) != nullptr && ::IsWindowVisible(window); }, kLaunchLimit);
        if (window && ::IsWindowVisible(window)) shown_ = true;
        return shown_ ? window : nullptr;
    }

    // Closes the window as its close button does; the exit code.
    std::optional<DWORD> Close() {
        if (HWND window = Window()) ::PostMessageW(window, WM_CLOSE, 0, 0);
        return ExitCode();
    }

private:
    PROCESS_INFORMATION process_{};
    std::filesystem::path console_;
    bool shown_ = false;
};

inline runner::Frame FrameOf(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

}  // namespace vx::test
