/*
 * Sets up the kill-on-close job and puts processes into it. The limit is in place before Create
 * hands the job out, so no process can be assigned to a job without it.
 */
#include "platform/process/windows_job.h"

#include <windows.h>

#include "platform/process/windows_process.h"

namespace vx::platform {

std::unique_ptr<WindowsJob> WindowsJob::Create() {
  UniqueHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return nullptr;
  }
  return std::unique_ptr<WindowsJob>(new WindowsJob(std::move(job)));
}

// A Process of another class has no Windows handle to offer: the cast gives null and the answer is
// false.
bool WindowsJob::Assign(Process& process) {
  auto* windows = dynamic_cast<WindowsProcess*>(&process);
  return windows && ::AssignProcessToJobObject(job_.get(), windows->handle());
}

}  // namespace vx::platform
