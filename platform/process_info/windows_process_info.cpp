/*
 * Answers each question about the current process with a fresh Win32 query and keeps nothing
 * between calls.
 */
#include "platform/process_info/windows_process_info.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/win32api/unique_handle.h"

namespace vx::platform {

std::uint32_t WindowsProcessInfo::CurrentProcessId() { return ::GetCurrentProcessId(); }

std::uint32_t WindowsProcessInfo::ParentProcessId() {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // The parent may have ended already, and its id may since belong to another process.
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

std::optional<bool> WindowsProcessInfo::IsInJob() {
  BOOL inJob = FALSE;
  if (!::IsProcessInJob(::GetCurrentProcess(), nullptr, &inJob)) return std::nullopt;
  return inJob != FALSE;
}

std::optional<bool> WindowsProcessInfo::JobKillsOnClose() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // A null job handle means the job of the calling process; without one the query fails and the
  // answer is empty.
  if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits, nullptr)) {
    return std::nullopt;
  }
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0;
}

std::uint32_t WindowsProcessInfo::ConsoleProcessCount() {
  DWORD list[16];
  // With more than 16 processes the list is left unfilled, but the return value is still the full
  // count.
  return ::GetConsoleProcessList(list, 16);
}

}  // namespace vx::platform
