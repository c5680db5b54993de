/*
 * Waits for, resumes and ends a child process through its Win32 handles, and builds the command
 * line it is started with. WindowsProcess leaves waiting and exit codes to its
 * WindowsProcessWaiter and keeps the thread handle for Resume. DuplicateForWaiting makes a second
 * waiter with its own cancel event, so cancelling one does not wake the other.
 */
#include "platform/process/windows_process.h"

#include <windows.h>

namespace vx::platform {

// The event is manual-reset and nothing here resets it, so after CancelWait every later wait
// returns at once too.
WindowsProcessWaiter::WindowsProcessWaiter(UniqueHandle process)
    : process_(std::move(process)), cancel_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

bool WindowsProcessWaiter::WaitForExit(std::chrono::milliseconds limit) {
  if (!process_ || !cancel_) return false;
  // A negative limit waits forever. Others are capped at INFINITE - 1, because 0xFFFFFFFF itself
  // would mean no limit.
  const DWORD timeout = limit < std::chrono::milliseconds::zero()
                            ? INFINITE
                            : static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
  const HANDLE waits[] = {process_.get(), cancel_.get()};
  // When both are signalled the lower index wins, so an exit counts even after a cancel. Timeout,
  // cancel and failure all give false.
  return ::WaitForMultipleObjects(2, waits, FALSE, timeout) == WAIT_OBJECT_0;
}

std::optional<std::uint32_t> WindowsProcessWaiter::ExitCode() {
  DWORD code = 0;
  // This succeeds for a running process as well and then gives STILL_ACTIVE (259), so wait for the
  // exit first.
  if (!process_ || !::GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
  return code;
}

void WindowsProcessWaiter::CancelWait() {
  if (cancel_) ::SetEvent(cancel_.get());
}

WindowsProcess::WindowsProcess(UniqueHandle process, UniqueHandle thread, std::uint32_t processId,
                               std::uint32_t threadId)
    : waiter_(std::move(process)),
      thread_(std::move(thread)),
      processId_(processId),
      threadId_(threadId) {}

bool WindowsProcess::Resume() {
  return thread_ && ::ResumeThread(thread_.get()) != static_cast<DWORD>(-1);
}

bool WindowsProcess::Terminate(std::uint32_t exitCode) {
  // A process that has ended cannot be ended again; TerminateProcess would still succeed.
  if (::WaitForSingleObject(handle(), 0) == WAIT_OBJECT_0) return false;
  return ::TerminateProcess(handle(), exitCode);
}

std::unique_ptr<ProcessWaiter> WindowsProcess::DuplicateForWaiting() {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle(), ::GetCurrentProcess(), &copy,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    return nullptr;
  }
  return std::make_unique<WindowsProcessWaiter>(UniqueHandle(copy));
}

std::wstring QuoteCommandLine(const std::vector<std::wstring>& words) {
  std::wstring line;
  for (const auto& word : words) {
    if (!line.empty()) line += L' ';
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += word;
      continue;
    }
    // Backslashes count only before a quote: doubled there, and one more escapes the quote.
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // For a\"b the one backslash becomes 1 * 2 + 1 = 3, followed by the quote.
      if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
      else line.append(backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled or they would
    // escape it.
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

}  // namespace vx::platform
