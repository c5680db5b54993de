/*
 * Runs the notifier against the real system, with lambdas that only count their calls. What a
 * Notify method returns holds the registration: it must stay alive while calls are expected, and
 * resetting it ends them. The resume test plays the system's part by sending power broadcasts to
 * the notifier's own window, while the interface test can only register and check that nothing is
 * counted yet.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "platform/change_notify/windows_change_notifier.h"
#include "tests/support/eventually.h"

namespace vx::platform {
namespace {

TEST(WindowsChangeNotifier, ResumeBroadcastsReachTheCallbackUntilTheSubscriptionGoes) {
  WindowsChangeNotifier notifier;
  std::atomic<int> resumes{0};
  auto subscription = notifier.NotifySystemResume([&] { ++resumes; });
  ASSERT_TRUE(subscription);
  HWND window = ::FindWindowW(kResumeWindowClass, nullptr);
  ASSERT_TRUE(window) << "a top-level window, since broadcasts reach no other";

  // The system sends this on waking; a test sends it itself (a Wine prefix never sleeps).
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  // SendMessageW returns once the window procedure has handled the message, so the count is read
  // without waiting: the suspend adds 0, the resume adds 1.
  EXPECT_EQ(resumes.load(), 1) << "only the resume";
  subscription.reset();
  EXPECT_EQ(::FindWindowW(kResumeWindowClass, nullptr), nullptr);
  EXPECT_EQ(resumes.load(), 1);
}

TEST(WindowsChangeNotifier, InterfaceChangesRegisterWithoutAnInitialCall) {
  WindowsChangeNotifier notifier;
  std::atomic<int> changes{0};
  auto subscription = notifier.NotifyIpInterfaceChange([&] { ++changes; });
  ASSERT_TRUE(subscription) << "NotifyIpInterfaceChange accepted the registration";
  EXPECT_EQ(changes.load(), 0) << "no initial notification";
  subscription.reset();
}

TEST(WindowsChangeNotifier, ARealInterfaceChangeReachesTheCallback) {
  GTEST_SKIP() << "NotifyIpInterfaceChange calls back when an adapter comes, goes or changes its "
                  "addresses; the test cannot change the machine's adapters (and Wine never calls "
                  "back)";
}

}  // namespace
}  // namespace vx::platform
