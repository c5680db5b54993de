#include "platform/machine_lock/windows_machine_lock.h"

#include "platform/win32api/system_message.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {

WindowsMachineLock::WindowsMachineLock(std::wstring name) : name_(std::move(name)) {}

WindowsMachineLock::~WindowsMachineLock() { Release(); }

LockTake WindowsMachineLock::TryTake() {
  if (held_) return LockTake::kTaken;
  const std::string name = WideToUtf8(name_);
  UniqueHandle semaphore(::CreateSemaphoreW(nullptr, 1, 1, name_.c_str()));
  if (!semaphore) {
    return Fail("CreateSemaphoreW " + name + ": " + SystemMessage(::GetLastError()));
  }
  switch (::WaitForSingleObject(semaphore.get(), 0)) {
    case WAIT_OBJECT_0:
      held_ = std::move(semaphore);
      return LockTake::kTaken;
    case WAIT_TIMEOUT:
      return LockTake::kHeldElsewhere;
    default:
      return Fail("WaitForSingleObject " + name + ": " + SystemMessage(::GetLastError()));
  }
}

void WindowsMachineLock::Release() {
  if (!held_) return;
  ::ReleaseSemaphore(held_.get(), 1, nullptr);
  held_.reset();
}

}  // namespace vx::platform
