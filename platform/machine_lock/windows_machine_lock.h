#pragma once
// The lock as a named semaphore of one count in the global namespace, which every logon session
// shares. A semaphore belongs to no thread, so one thread may take it and another let it go;
// when its holder's process ends the kernel closes the handle, and a semaphore that no handle
// names any more is gone, so the next one starts free. A semaphore of that name that another
// program made and keeps at zero reads as held: it can keep a rule from being installed, never
// have one removed.

#include <string>

#include "platform/machine_lock/machine_lock.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {

inline constexpr wchar_t kDnsRuleLockName[] = L"Global\\Veltrix.DnsRule.v1";

class WindowsMachineLock final : public MachineLock {
 public:
  explicit WindowsMachineLock(std::wstring name = kDnsRuleLockName);
  ~WindowsMachineLock() override;

  LockTake TryTake() override;
  void Release() override;

 private:
  std::wstring name_;
  UniqueHandle held_;
};

}  // namespace vx::platform
