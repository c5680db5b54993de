/*
 * Starts a child process suspended, with its standard handles bound to the pipe ends the request
 * names. CreateSuspended takes the raw handles from the ends, quotes the program and arguments
 * into one command line, and limits inheritance to those handles through AttributeList. The result
 * holds either the process with error 0, or no process and a Win32 error code.
 */
#include "platform/process/windows_process_launcher.h"

#include <windows.h>

#include <vector>

#include "platform/process/windows_job.h"
#include "platform/process/windows_pipes.h"
#include "platform/process/windows_process.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// Gives null for a null end and for one that is not a WindowsChildPipeEnd; CreateSuspended refuses
// both with ERROR_INVALID_HANDLE.
HANDLE HandleOf(ChildPipeEnd* end) {
  auto* windows = dynamic_cast<WindowsChildPipeEnd*>(end);
  return windows ? windows->handle() : nullptr;
}

class AttributeList {
 public:
  // The list stores a pointer to the handles, not a copy, so the vector must stay alive and
  // unchanged until CreateProcessW has returned. The first call below is expected to fail: it only
  // reports the buffer size needed.
  explicit AttributeList(std::vector<HANDLE>& inherited) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~AttributeList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  // A copy would point into the other object's buffer and delete the same list twice.
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::optional<OutputPipe> WindowsProcessLauncher::CreateOutputPipe() {
  return MakeWindowsOutputPipe();
}

std::optional<InputPipe> WindowsProcessLauncher::CreateInputPipe() { return MakeWindowsInputPipe(); }

std::unique_ptr<Job> WindowsProcessLauncher::CreateKillOnCloseJob() { return WindowsJob::Create(); }

std::error_code WindowsProcessLauncher::LastError() const {
  // Reads the calling thread's last error, so call it straight after the failure, before another
  // Win32 call replaces it.
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

LaunchResult WindowsProcessLauncher::CreateSuspended(const LaunchRequest& request) {
  const HANDLE input = HandleOf(request.standardInput);
  const HANDLE output = HandleOf(request.standardOutput);
  if (!input || !output) return {nullptr, ERROR_INVALID_HANDLE};

  std::vector<std::wstring> words{request.program.wstring()};
  for (const auto& argument : request.arguments) words.push_back(Utf8ToWide(argument));
  std::wstring commandLine = QuoteCommandLine(words);

  std::vector<HANDLE> inherited{input};
  // A handle serving as both ends is listed once, since CreateProcessW rejects a list with
  // duplicates.
  if (output != input) inherited.push_back(output);
  AttributeList attributes(inherited);
  if (!attributes.get()) return {nullptr, ::GetLastError()};

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output;
  startup.StartupInfo.hStdError = output;
  startup.lpAttributeList = attributes.get();

  const std::wstring folder = request.workingDirectory.wstring();
  PROCESS_INFORMATION created{};
  // With no application name given, the program is taken from the first word of the command line.
  // That buffer must be writable, because CreateProcessW may modify it.
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup.StartupInfo, &created)) {
    return {nullptr, ::GetLastError()};
  }
  // The new process owns both handles from here on, and its first thread does not run until
  // Resume.
  return {std::make_unique<WindowsProcess>(UniqueHandle(created.hProcess),
                                           UniqueHandle(created.hThread), created.dwProcessId,
                                           created.dwThreadId),
          0};
}

}  // namespace vx::platform
