// A console line of a Windows program as a person sees it: in the console's own characters at a
// terminal, whatever its code page, and as UTF-8 bytes in a file or a pipe.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/console/console_log.h"
#include "platform/win32api/system_message.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

// What FormatMessageW says on a Russian Windows, where the console shows code page 866.
constexpr char kReason[] = "Отказано в доступе. (error 5)";
// The same 40 characters in UTF-16, as the screen buffer is read back in wide characters, and
// without a line end, which never shows in a row.
constexpr wchar_t kShown[] = L"[instance] Отказано в доступе. (error 5)";
constexpr char kBytes[] = "[instance] Отказано в доступе. (error 5)\r\n";

// The process's standard error goes to `target` while it lives.
class StandardErrorTo {
public:
    // Neither handle is owned: the target must stay open until the destructor has put the previous
    // one back, so callers close it only after the inner scope ends.
    explicit StandardErrorTo(HANDLE target) : previous_(::GetStdHandle(STD_ERROR_HANDLE)) {
        ::SetStdHandle(STD_ERROR_HANDLE, target);
    }
    ~StandardErrorTo() { ::SetStdHandle(STD_ERROR_HANDLE, previous_); }
    // A copy would put the previous handle back a second time.
    StandardErrorTo(const StandardErrorTo&) = delete;
    StandardErrorTo& operator=(const StandardErrorTo&) = delete;

private:
    HANDLE previous_;
};

TEST(WindowsConsole, AConsoleShowsTheLineInItsOwnCharactersWhateverItsCodePage) {
    ::FreeConsole();
    // A process has at most one console, so the one it may have inherited is given up first;
    // otherwise this call fails.
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    // Code page 866 has the Cyrillic letters but at other byte values than UTF-8, so a line
    // written as plain UTF-8 bytes would show wrong characters.
    ASSERT_TRUE(::SetConsoleOutputCP(866));
    // CONOUT$ opens the console's active screen buffer wherever the standard handles point. Read
    // access is needed as well, since the row is read back through the same handle.
    const HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    // The cursor's row before the write is the row where the line must appear.
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(console, &before));
    {
        StandardErrorTo redirected(console);
        ConsoleLine("[instance]", kReason);
    }
    std::wstring row(static_cast<std::size_t>(before.dwSize.X), L' ');
    DWORD read = 0;
    ASSERT_TRUE(::ReadConsoleOutputCharacterW(console, row.data(), static_cast<DWORD>(row.size()),
                                              {0, before.dwCursorPosition.Y}, &read));
    row.resize(read);
    // The row comes back padded with blanks to the buffer's width. With 40 characters shown, the
    // last non-blank is at index 39 and the cut starts at 40; in a blank row npos + 1 wraps to 0
    // and everything goes.
    row.erase(row.find_last_not_of(L' ') + 1);
    CONSOLE_SCREEN_BUFFER_INFO after{};
    ::GetConsoleScreenBufferInfo(console, &after);
    ::CloseHandle(console);
    ::FreeConsole();
    EXPECT_TRUE(row == kShown) << "shown: " << row.size() << " characters";
    // The console is new and has rows left below, so the line end moves the cursor down instead of
    // scrolling the buffer.
    EXPECT_EQ(after.dwCursorPosition.Y, before.dwCursorPosition.Y + 1) << "the line ends";
    EXPECT_EQ(after.dwCursorPosition.X, 0);
}

TEST(WindowsConsole, AFileOrPipeGetsTheLineAsUtf8Bytes) {
    test::TempFolder folder;
    const auto file = folder.path() / "console.txt";
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a file");
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        if (pipe) {
            // Nobody reads until the line is written, which works because a line this short fits
            // the pipe's default buffer (size 0).
            ASSERT_TRUE(::CreatePipe(&reader, &writer, &plain, 0));
        } else {
            writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        }
        {
            StandardErrorTo redirected(writer);
            ConsoleLine("[instance]", kReason);
        }
        ::CloseHandle(writer);
        // The writer is closed by now, and both ways of reading need that: the file is opened
        // without write sharing, and a pipe with an open writer would keep the loop below waiting.
        // A closed pipe ends the loop with a failed ReadFile, a file with a read of 0 bytes.
        if (!pipe) {
            reader = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        }
        std::string bytes;
        char buffer[256];
        DWORD got = 0;
        while (::ReadFile(reader, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        ::CloseHandle(reader);
        EXPECT_EQ(bytes, kBytes);
    }
}

// A reason the system words beyond the ANSI code page reaches a line whole, in UTF-8: the C++
// library's own message for it comes in the ANSI code page.
TEST(WindowsConsole, ASystemReasonReachesALineInUtf8) {
    // The system picks its message language by the thread's UI language, so every text is fetched
    // before the old language is put back, and the checks come after that.
    const LANGID previous = ::GetThreadUILanguage();
    ::SetThreadUILanguage(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT));
    const std::string words = SystemWords(ERROR_ACCESS_DENIED);
    const std::error_code code(ERROR_ACCESS_DENIED, std::system_category());
    const std::string text = ErrorText(code);
    const std::string library = code.message();
    std::string thrown;
    try {
        throw std::system_error(code, "open");
    } catch (const std::system_error&) {
        thrown = CurrentExceptionText();
    }
    ::SetThreadUILanguage(previous);
    // Russian letters in UTF-8 are bytes above 127, negative in a signed char. If there are none,
    // the system answered in another language and the comparison would prove nothing.
    if (std::all_of(words.begin(), words.end(), [](char c) { return c >= 0; })) {
        GTEST_SKIP() << "no Russian system texts here: " << words;
    }
    EXPECT_EQ(text, words);
    EXPECT_NE(library, words) << "the library's text is in the ANSI code page";
    // std::system_error puts its own what() together from the ANSI text, so the expected line
    // shows that the reason was worded again from the code.
    EXPECT_EQ(thrown, "open: " + words);
    // A code of the generic category is no Windows error number, so its own message is kept.
    const std::error_code generic = std::make_error_code(std::errc::permission_denied);
    EXPECT_EQ(ErrorText(generic), generic.message());
}

}  // namespace
}  // namespace vx::platform
