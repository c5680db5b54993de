#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/machine_lock/windows_machine_lock.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {
namespace {

constexpr const char* kHolderVariable = "VX_MACHINE_LOCK_HOLDER";
constexpr const char* kSleeperVariable = "VX_MACHINE_LOCK_SLEEPER";
// The name a lock of a named object of the global namespace would have: anyone may make one.
constexpr wchar_t kSquattedName[] = L"Global\\Veltrix.DnsRule.v1";

std::wstring TestClaimsKey(const wchar_t* what) {
  return L"SOFTWARE\\Veltrix\\MachineLockTest." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         what;
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Set by the holder once it holds the lock.
std::wstring HeldEventName(const std::wstring& claimsKey) {
  std::wstring name = claimsKey;
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'.';
  }
  return L"Local\\" + name + L".held";
}

// Started again as a child with the variable set, this program only takes the lock for a
// session, says so and waits to be ended.
const bool kHolderRole = [] {
  const char* text = std::getenv(kHolderVariable);
  if (!text || !*text) return false;
  const std::wstring claimsKey = Widen(text);
  WindowsMachineLock holder(claimsKey);
  if (holder.TryTake(LockHold::kSession) != LockTake::kTaken) ::ExitProcess(2);
  HANDLE held = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, HeldEventName(claimsKey).c_str());
  if (!held || !::SetEvent(held)) ::ExitProcess(3);
  ::Sleep(INFINITE);
  return true;
}();

// Started again with this variable set, the program only waits to be ended.
const bool kSleeperRole = [] {
  const char* text = std::getenv(kSleeperVariable);
  if (!text || !*text) return false;
  ::Sleep(INFINITE);
  return true;
}();

std::uint64_t StartTimeOf(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// This program started again in one of the roles above, with its variable set to `value`.
struct Child {
  UniqueHandle process;
  DWORD id = 0;
};

Child StartInRole(const char* variable, const std::string& value,
                  SECURITY_ATTRIBUTES* security = nullptr) {
  Child child;
  wchar_t image[MAX_PATH];
  if (::GetModuleFileNameW(nullptr, image, MAX_PATH) == 0) return child;
  ::SetEnvironmentVariableA(variable, value.c_str());
  std::wstring commandLine = L"\"" + std::wstring(image) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (::CreateProcessW(image, commandLine.data(), security, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &started)) {
    ::CloseHandle(started.hThread);
    child.process.reset(started.hProcess);
    child.id = started.dwProcessId;
  }
  ::SetEnvironmentVariableA(variable, nullptr);
  return child;
}

// Without a word; the handle stays open, so the process object outlives the process.
void End(const Child& child) {
  if (!child.process) return;
  ::TerminateProcess(child.process.get(), 1);
  ::WaitForSingleObject(child.process.get(), 30000);
}

// A process of its own that waits to be ended. An unopenable one lets nobody open it, as another
// user's protected process is to the host; its creator's handle still reaches it.
class Sleeper {
 public:
  explicit Sleeper(bool unopenable) {
    SECURITY_ATTRIBUTES nobody{sizeof nobody, nullptr, FALSE};
    if (unopenable && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                          L"D:P", SDDL_REVISION_1, &nobody.lpSecurityDescriptor, nullptr)) {
      return;
    }
    child_ = StartInRole(kSleeperVariable, "1", unopenable ? &nobody : nullptr);
    ::LocalFree(nobody.lpSecurityDescriptor);
  }
  ~Sleeper() { End(); }

  bool running() const { return static_cast<bool>(child_.process); }
  DWORD id() const { return child_.id; }
  std::uint64_t started() const { return StartTimeOf(child_.process.get()); }
  void End() { platform::End(child_); }

 private:
  Child child_;
};

// A host of another session: a process of its own that holds the lock until it is ended.
class OtherHost {
 public:
  explicit OtherHost(const std::wstring& claimsKey) {
    UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, HeldEventName(claimsKey).c_str()));
    if (!held) return;
    child_ = StartInRole(kHolderVariable, std::string(claimsKey.begin(), claimsKey.end()));
    if (!child_.process) return;
    // Either the holder says it holds the lock, or it ended (and failed).
    const HANDLE either[] = {held.get(), child_.process.get()};
    holds_ = ::WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
  }
  ~OtherHost() { Die(); }

  bool holds() const { return holds_; }
  // Ends without a word; this object keeps its handle to the ended process.
  void Die() { End(child_); }

 private:
  Child child_;
  bool holds_ = false;
};

void DeleteClaims(const std::wstring& claimsKey) {
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, claimsKey.c_str());
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, claimsKey.c_str(), KEY_WOW64_64KEY, 0);
}

// A claim as another taker would leave it: its name, and its hold when it has decided.
void WriteClaim(const std::wstring& claimsKey, const std::wstring& name, const wchar_t* hold) {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (claimsKey + L"\\" + name).c_str(), 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                              nullptr),
            ERROR_SUCCESS);
  if (hold) {
    ::RegSetValueExW(key, L"Hold", 0, REG_SZ, reinterpret_cast<const BYTE*>(hold),
                     static_cast<DWORD>((wcslen(hold) + 1) * sizeof(wchar_t)));
  }
  ::RegCloseKey(key);
}

std::uint64_t OwnStartTime() { return StartTimeOf(::GetCurrentProcess()); }

bool ClaimThere(const std::wstring& claimsKey, const std::wstring& name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (claimsKey + L"\\" + name).c_str(), 0,
                      KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

std::wstring ClaimOf(DWORD processId, std::uint64_t started) {
  return std::to_wstring(processId) + L"." + std::to_wstring(started) + L".1";
}

std::wstring OwnClaim(std::uint64_t started, std::uint32_t serial) {
  return std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(started) + L"." +
         std::to_wstring(serial);
}

TEST(WindowsMachineLock, OneHolderAtATimeAndAnyThreadMayLetGo) {
  const std::wstring claims = TestClaimsKey(L"threads");
  WindowsMachineLock first(claims);
  WindowsMachineLock second(claims);
  LockTake taken = LockTake::kFailed;
  std::thread([&] { taken = first.TryTake(LockHold::kSession); }).join();
  ASSERT_EQ(taken, LockTake::kTaken) << first.FailureReason();
  EXPECT_EQ(first.TryTake(LockHold::kSession), LockTake::kTaken) << "a holder keeps it";
  EXPECT_EQ(second.TryTake(LockHold::kSession), LockTake::kHeldElsewhere);
  EXPECT_EQ(second.TryTake(LockHold::kMoment), LockTake::kHeldElsewhere);
  first.Release();
  first.Release();
  ASSERT_EQ(second.TryTake(LockHold::kMoment), LockTake::kTaken) << second.FailureReason();
  EXPECT_EQ(first.TryTake(LockHold::kSession), LockTake::kBusy) << "a moment's hold";
  EXPECT_EQ(first.TryTake(LockHold::kMoment), LockTake::kBusy);
  second.Release();
  EXPECT_EQ(first.TryTake(LockHold::kSession), LockTake::kTaken) << first.FailureReason();
  first.Release();
  DeleteClaims(claims);
}

// Another program's objects under any name decide nothing, nor does a handle kept open on the
// holder (this test keeps its handle on the other host's process while that one dies, in every
// row): a host with no live other host takes the lock, a live one's hold is never taken from
// it, and a dead one's is free.
TEST(WindowsMachineLock, NoSquatterDecidesWhoHoldsIt) {
  struct Squat {
    const char* name;
    std::function<UniqueHandle(const std::wstring& claims)> make;
  };
  const Squat squats[] = {
      {"nothing", [](auto&) { return UniqueHandle(); }},
      {"a semaphore kept at 0",
       [](auto&) { return UniqueHandle(::CreateSemaphoreW(nullptr, 0, 1, kSquattedName)); }},
      {"a semaphore of count 2",
       [](auto&) { return UniqueHandle(::CreateSemaphoreW(nullptr, 2, 2, kSquattedName)); }},
      {"a semaphore whose count is given back",
       [](auto&) {
         UniqueHandle semaphore(::CreateSemaphoreW(nullptr, 1, 2, kSquattedName));
         ::WaitForSingleObject(semaphore.get(), 0);
         ::ReleaseSemaphore(semaphore.get(), 2, nullptr);
         return semaphore;
       }},
      {"a mutex under the name",
       [](auto&) { return UniqueHandle(::CreateMutexW(nullptr, TRUE, kSquattedName)); }},
      {"an event that denies everyone",
       [](auto&) {
         SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
         ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
             L"D:(D;;GA;;;WD)", SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr);
         UniqueHandle event(::CreateEventW(&attributes, TRUE, FALSE, kSquattedName));
         ::LocalFree(attributes.lpSecurityDescriptor);
         return event;
       }},
      {"a session claim of an id another process has now",
       [](const std::wstring& claims) {
         WriteClaim(claims, OwnClaim(OwnStartTime() - 1, 1), L"session");
         return UniqueHandle();
       }},
      {"an undecided claim of a process that ended",
       [](const std::wstring& claims) {
         WriteClaim(claims, L"4000000.1.1", nullptr);
         return UniqueHandle();
       }},
      {"the holder's claim kept open",
       [](const std::wstring& claims) {
         // Taken when the other host has claimed; see below.
         (void)claims;
         return UniqueHandle();
       }},
  };
  for (const Squat& squat : squats) {
    SCOPED_TRACE(squat.name);
    const std::wstring claims = TestClaimsKey(L"squat");
    DeleteClaims(claims);
    const UniqueHandle squatter = squat.make(claims);
    WindowsMachineLock host(claims);
    EXPECT_EQ(host.TryTake(LockHold::kSession), LockTake::kTaken) << host.FailureReason();
    host.Release();

    OtherHost other(claims);
    if (!other.holds()) {
      ADD_FAILURE() << "the other host did not take the lock";
      continue;
    }
    HKEY keptOpen = nullptr;
    if (std::string_view(squat.name) == "the holder's claim kept open") {
      HKEY key = nullptr;
      ASSERT_EQ(
          ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, claims.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
          ERROR_SUCCESS);
      wchar_t name[256];
      DWORD length = 256;
      ASSERT_EQ(::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(::RegOpenKeyExW(key, name, 0, KEY_READ | KEY_WOW64_64KEY, &keptOpen),
                ERROR_SUCCESS);
      ::RegCloseKey(key);
    }
    EXPECT_EQ(host.TryTake(LockHold::kMoment), LockTake::kHeldElsewhere) << "no sweep";
    EXPECT_EQ(host.TryTake(LockHold::kSession), LockTake::kHeldElsewhere) << "no second start";

    other.Die();
    EXPECT_EQ(host.TryTake(LockHold::kSession), LockTake::kTaken) << host.FailureReason();
    host.Release();
    if (keptOpen) ::RegCloseKey(keptOpen);
    DeleteClaims(claims);
  }
}

// A session claim of another host lives exactly while the system lists its process with the
// claim's start time, whether or not this host may open that process.
TEST(WindowsMachineLock, AClaimLivesWhileItsProcessIsListedWithItsStartTime) {
  struct Case {
    const char* name;
    bool unopenable;
    bool otherStart;  // the claim names another start time: its id went to this process
    bool ended;
    bool lives;
  };
  const Case cases[] = {
      {"alive with the claim's start time", false, false, false, true},
      {"alive with another start time", false, true, false, false},
      {"gone, its process object still held", false, false, true, false},
      {"not to be opened, with the claim's start time", true, false, false, true},
      {"not to be opened, with another start time", true, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring claims = TestClaimsKey(L"life");
    DeleteClaims(claims);
    Sleeper other(c.unopenable);
    ASSERT_TRUE(other.running());
    if (c.unopenable) {
      UniqueHandle opened(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other.id()));
      ASSERT_FALSE(opened) << "the system let it be opened";
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    const std::wstring claim = ClaimOf(other.id(), other.started() - (c.otherStart ? 10 : 0));
    if (c.ended) other.End();
    WriteClaim(claims, claim, L"session");

    WindowsMachineLock host(claims);
    EXPECT_EQ(host.TryTake(LockHold::kSession),
              c.lives ? LockTake::kHeldElsewhere : LockTake::kTaken)
        << host.FailureReason();
    EXPECT_EQ(ClaimThere(claims, claim), c.lives) << "only a dead host's claim is swept";
    host.Release();
    DeleteClaims(claims);
  }
}

// Without the system's list no claim is judged: the take fails and says why, and the claims
// stay as they were.
TEST(WindowsMachineLock, AProcessListThatCannotBeHadJudgesNoClaim) {
  const std::wstring claims = TestClaimsKey(L"unlisted");
  DeleteClaims(claims);
  const std::wstring gone = L"4000000.1.1";
  WriteClaim(claims, gone, L"session");
  int looks = 0;
  WindowsMachineLock host(claims, [&looks](std::string& why) {
    if (++looks == 1) return ListRunningProcesses(why);
    why = "the list is out of reach";
    return std::optional<std::vector<ListedProcess>>();
  });
  EXPECT_EQ(host.TryTake(LockHold::kSession), LockTake::kFailed);
  EXPECT_EQ(host.FailureReason(), "the list is out of reach");
  EXPECT_TRUE(ClaimThere(claims, gone));
  HKEY key = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, claims.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
      ERROR_SUCCESS);
  DWORD subkeys = 0;
  ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  ::RegCloseKey(key);
  EXPECT_EQ(subkeys, 1u) << "its own claim withdrawn";
  DeleteClaims(claims);
}

// Two takers at once: the one of the earlier process, or of the lower object number, goes on.
TEST(WindowsMachineLock, OfTwoClaimsMadeAtOnceTheEarlierGoesOn) {
  const std::wstring claims = TestClaimsKey(L"race");
  DeleteClaims(claims);
  const std::uint64_t started = OwnStartTime();
  WindowsMachineLock lock(claims);

  WriteClaim(claims, OwnClaim(started, 0), nullptr);
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kBusy) << "yields to the earlier";
  WriteClaim(claims, OwnClaim(started, 0), L"session");
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kHeldElsewhere) << "which holds it now";
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (claims + L"\\" + OwnClaim(started, 0)).c_str(),
                    KEY_WOW64_64KEY, 0);

  const std::wstring later = OwnClaim(started, 4000000000u);
  WriteClaim(claims, later, nullptr);
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kBusy) << "waits for the later to see it";
  WindowsMachineLock third(claims);
  EXPECT_EQ(third.TryTake(LockHold::kSession), LockTake::kBusy) << "the waiting claim stands";
  ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (claims + L"\\" + later).c_str(), KEY_WOW64_64KEY, 0);
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kTaken) << lock.FailureReason();
  EXPECT_EQ(third.TryTake(LockHold::kSession), LockTake::kHeldElsewhere);
  lock.Release();
  EXPECT_EQ(third.TryTake(LockHold::kSession), LockTake::kTaken) << "withdrawn when let go";
  third.Release();
  DeleteClaims(claims);
}

TEST(WindowsMachineLock, AKeyTheSystemRefusesSaysWhy) {
  const std::wstring base = TestClaimsKey(L"volatile");
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, base.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  WindowsMachineLock lock(base + L"\\persistent\\claims");
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kFailed);
  const std::string expected =
      "RegCreateKeyExW HKLM\\" + std::string(base.begin(), base.end()) + "\\persistent: ";
  EXPECT_EQ(lock.FailureReason().rfind(expected, 0), 0u) << lock.FailureReason();
  DeleteClaims(base);
}

}  // namespace
}  // namespace vx::platform
