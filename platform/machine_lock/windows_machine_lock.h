#pragma once
// The lock as claims in a volatile key of the machine's registry, where only administrators (and
// the elevated host) may write. Each taker adds a subkey that names its process (id and start
// time) and the object, and holds the lock when no claim of another live process or object is
// there; it then writes the claim's hold ("session" or "moment"). A claim's life is its process's,
// judged from the system's list of every process (id and creation time) without opening any: a
// claim lives only while the list shows its id with its creation time, so one whose process has
// ended (or whose id another process now has, also one this host may not open) is removed by the
// next taker, and only that one. No object of a name another program can make, hold, give back or
// keep open decides anything. Of two claims made at once the one of the earlier process (then the
// lower object number) goes on, and the other withdraws and answers kBusy.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_lock/machine_lock.h"

namespace vx::platform {

// Under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kDnsRuleClaimsKey[] = L"SOFTWARE\\Veltrix\\DnsRuleClaims";

// A running process as the system lists it: its id and its creation time (FILETIME ticks).
struct ListedProcess {
  std::uint32_t id = 0;
  std::uint64_t created = 0;
};

// Every running process of the machine, whoever runs it, from one look at the system's list
// (NtQuerySystemInformation, SystemProcessInformation); empty when the list cannot be had, with
// the reason in `why`.
using ProcessListing = std::function<std::optional<std::vector<ListedProcess>>(std::string& why)>;
std::optional<std::vector<ListedProcess>> ListRunningProcesses(std::string& why);

class WindowsMachineLock final : public MachineLock {
 public:
  // `listing` is the system's own but in tests.
  explicit WindowsMachineLock(std::wstring claimsKey = kDnsRuleClaimsKey,
                              ProcessListing listing = ListRunningProcesses);
  ~WindowsMachineLock() override;
  WindowsMachineLock(const WindowsMachineLock&) = delete;
  WindowsMachineLock& operator=(const WindowsMachineLock&) = delete;

  LockTake TryTake(LockHold hold) override;
  void Release() override;

 private:
  void Withdraw();

  std::wstring claimsKey_;
  ProcessListing listing_;
  std::wstring claim_;  // this object's subkey name; empty when its process was not listed
  std::string ownListingError_;
  bool written_ = false;  // the claim's subkey exists
  bool held_ = false;
};

}  // namespace vx::platform
