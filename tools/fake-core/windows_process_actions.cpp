#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "process_actions.h"
#include "scenario.h"

namespace fake_core {
namespace {

constexpr const char* kHolderWord = "hold";

// Without an error reporting service to hand a crash to, the process ends with the exception's
// status, as an unhandled exception ends it on Windows; Wine's debugger is never started.
LONG WINAPI EndWithStatus(EXCEPTION_POINTERS* exception) {
  ::TerminateProcess(::GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

namespace {

void WriteTo(DWORD which, const std::string& bytes) {
  const HANDLE out = ::GetStdHandle(which);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                     nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

void WriteOut(const std::string& bytes) { WriteTo(STD_OUTPUT_HANDLE, bytes); }
void WriteError(const std::string& bytes) { WriteTo(STD_ERROR_HANDLE, bytes); }

std::string ReadAllInput() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  std::string bytes;
  char buffer[65536];
  while (true) {
    DWORD count = 0;
    if (!::ReadFile(in, buffer, sizeof buffer, &count, nullptr) || count == 0) return bytes;
    bytes.append(buffer, count);
  }
}

void CloseInput() {
  ::CloseHandle(::GetStdHandle(STD_INPUT_HANDLE));
  ::SetStdHandle(STD_INPUT_HANDLE, nullptr);
}

[[noreturn]] void Crash(const std::string& name) {
  // What each crash is on Windows: the exception status that ends the process; the two signals
  // that stand for being killed from outside end it with 1, as TerminateProcess from outside does.
  static const std::map<std::string, DWORD> kStatuses = {
      {"SIGSEGV", EXCEPTION_ACCESS_VIOLATION},  {"SIGBUS", EXCEPTION_ACCESS_VIOLATION},
      {"SIGILL", EXCEPTION_ILLEGAL_INSTRUCTION}, {"SIGFPE", EXCEPTION_INT_DIVIDE_BY_ZERO},
      {"SIGABRT", 3}};
  if (name == "SIGTERM" || name == "SIGKILL") ::TerminateProcess(::GetCurrentProcess(), 1);
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  ::SetUnhandledExceptionFilter(EndWithStatus);
  auto it = kStatuses.find(name);
  if (it != kStatuses.end() && it->second == 3) {
    // abort() of the C runtime ends the process with 3.
    ::TerminateProcess(::GetCurrentProcess(), 3);
  }
  ::RaiseException(it == kStatuses.end() ? EXCEPTION_ACCESS_VIOLATION : it->second,
                   EXCEPTION_NONCONTINUABLE, 0, nullptr);
  ::TerminateProcess(::GetCurrentProcess(), 125);
  while (true) ::Sleep(INFINITE);
}

// Windows has no sessions to leave: a job holds every descendant either way.
void SpawnHolder(int milliseconds, const std::filesystem::path& dataFolder, bool) {
  wchar_t self[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, 32768);
  if (length == 0 || length >= 32768) return;
  std::wstring command = L"\"" + std::wstring(self, length) + L"\" hold " +
                         std::to_wstring(milliseconds) + L" \"" + dataFolder.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
}

[[noreturn]] void ExitNow(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  while (true) ::Sleep(INFINITE);
}

[[noreturn]] void RunForever() {
  while (true) ::Sleep(INFINITE);
}

std::filesystem::path PathArgument(int index, char** argv) {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!words) return argv[index];
  std::filesystem::path path = index < count ? std::filesystem::path(words[index]) : argv[index];
  ::LocalFree(words);
  return path;
}

bool RunAsHolder(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != kHolderWord) return false;
  { std::ofstream(PathArgument(3, argv) / kHolderPidFile) << ::GetCurrentProcessId() << '\n'; }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
  return true;
}

}  // namespace fake_core
