#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/machine_lock/windows_machine_lock.h"
#include "tests/support/eventually.h"

namespace vx::platform {
namespace {

constexpr const char* kHolderVariable = "VX_MACHINE_LOCK_HOLDER";

std::wstring TestLockName(const wchar_t* what) {
  return L"Global\\Veltrix.MachineLockTest." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         what;
}

// Set by the holder once it holds the lock.
std::wstring HeldEventName(const std::wstring& lockName) { return lockName + L".held"; }

// Started again as a child with the variable set, this program only takes the named lock, says
// so and waits to be ended.
const bool kHolderRole = [] {
  const char* text = std::getenv(kHolderVariable);
  if (!text || !*text) return false;
  const std::wstring name(text, text + std::char_traits<char>::length(text));
  WindowsMachineLock holder(name);
  if (holder.TryTake() != LockTake::kTaken) ::ExitProcess(2);
  HANDLE held = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, HeldEventName(name).c_str());
  if (!held || !::SetEvent(held)) ::ExitProcess(3);
  ::Sleep(INFINITE);
  return true;
}();

TEST(WindowsMachineLock, OneHolderAtATimeAndAnyThreadMayLetGo) {
  const std::wstring name = TestLockName(L"threads");
  WindowsMachineLock first(name);
  WindowsMachineLock second(name);
  // Taken on a thread that then ends: a mutex would be abandoned and taken by the next comer.
  LockTake taken = LockTake::kFailed;
  std::thread([&] { taken = first.TryTake(); }).join();
  ASSERT_EQ(taken, LockTake::kTaken) << first.FailureReason();
  EXPECT_EQ(first.TryTake(), LockTake::kTaken) << "a holder keeps it";
  EXPECT_EQ(second.TryTake(), LockTake::kHeldElsewhere);
  first.Release();
  first.Release();
  EXPECT_EQ(second.TryTake(), LockTake::kTaken) << second.FailureReason();
  EXPECT_EQ(first.TryTake(), LockTake::kHeldElsewhere);
}

TEST(WindowsMachineLock, AProcessThatEndsWithoutAWordLetsGo) {
  ASSERT_FALSE(kHolderRole);
  const std::wstring name = TestLockName(L"process");
  HANDLE held = ::CreateEventW(nullptr, TRUE, FALSE, HeldEventName(name).c_str());
  ASSERT_NE(held, nullptr);
  wchar_t image[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, image, MAX_PATH), 0u);
  ASSERT_TRUE(::SetEnvironmentVariableA(
      kHolderVariable, std::string(name.begin(), name.end()).c_str()));
  std::wstring commandLine = L"\"" + std::wstring(image) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = ::CreateProcessW(image, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
  ::SetEnvironmentVariableA(kHolderVariable, nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  ::CloseHandle(child.hThread);

  // Either the holder says it holds the lock, or it ended (and failed).
  const HANDLE either[] = {held, child.hProcess};
  EXPECT_EQ(::WaitForMultipleObjects(2, either, FALSE, 60000), WAIT_OBJECT_0);
  ::CloseHandle(held);
  WindowsMachineLock lock(name);
  EXPECT_EQ(lock.TryTake(), LockTake::kHeldElsewhere);
  ASSERT_TRUE(::TerminateProcess(child.hProcess, 1));
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(child.hProcess);
  EXPECT_TRUE(test::eventually([&] { return lock.TryTake() == LockTake::kTaken; }))
      << lock.FailureReason();
}

TEST(WindowsMachineLock, ANameTheSystemRefusesSaysWhy) {
  WindowsMachineLock lock(L"Global\\no\\such\\folder");
  EXPECT_EQ(lock.TryTake(), LockTake::kFailed);
  EXPECT_EQ(lock.FailureReason().rfind("CreateSemaphoreW Global\\no\\such\\folder: ", 0), 0u)
      << lock.FailureReason();
}

}  // namespace
}  // namespace vx::platform
