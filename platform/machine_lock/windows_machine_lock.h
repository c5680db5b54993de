#pragma once
// The lock as claims in a volatile key of the machine's registry, where only administrators (and
// the elevated host) may write. Each taker adds a subkey that names its process (id and start
// time) and the object, and holds the lock when no claim of another live process or object is
// there; it then writes the claim's hold ("session" or "moment"). A claim's life is its process's:
// one whose process has ended (or whose id another process now has) is removed by the next
// taker, and only that one. No object of a name another program can make, hold, give back or keep
// open decides anything. Of two claims made at once the one of the earlier process (then the
// lower object number) goes on, and the other withdraws and answers kBusy.

#include <cstdint>
#include <string>

#include "platform/machine_lock/machine_lock.h"

namespace vx::platform {

// Under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kDnsRuleClaimsKey[] = L"SOFTWARE\\Veltrix\\DnsRuleClaims";

class WindowsMachineLock final : public MachineLock {
 public:
  explicit WindowsMachineLock(std::wstring claimsKey = kDnsRuleClaimsKey);
  ~WindowsMachineLock() override;
  WindowsMachineLock(const WindowsMachineLock&) = delete;
  WindowsMachineLock& operator=(const WindowsMachineLock&) = delete;

  LockTake TryTake(LockHold hold) override;
  void Release() override;

 private:
  void Withdraw();

  std::wstring claimsKey_;
  std::wstring claim_;  // this object's subkey name; empty when its process's times were unknown
  unsigned long ownTimesError_ = 0;
  bool written_ = false;  // the claim's subkey exists
  bool held_ = false;
};

}  // namespace vx::platform
