#include "runner/win32/command_line.h"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <cwchar>

namespace vx::runner {

namespace {

// Checked here rather than with WC_ERR_INVALID_CHARS, which not every implementation of the call
// accepts.
bool ValidUtf16(const wchar_t* wide) {
    for (; *wide; ++wide) {
        const wchar_t unit = *wide;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (wide[1] < 0xDC00 || wide[1] > 0xDFFF) return false;
            ++wide;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Utf8FromWide(const wchar_t* wide) {
    if (!wide || !ValidUtf16(wide)) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size - 1), '\0');
    // The characters without their terminator, into exactly their size.
    const int length = static_cast<int>(std::wcslen(wide));
    if (::WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size - 1, nullptr, nullptr) != size - 1) return {};
    return text;
}

std::vector<std::string> CommandLineArgsUtf8() {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split) return {};
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(split[i]));
    ::LocalFree(split);
    return arguments;
}

}  // namespace vx::runner
