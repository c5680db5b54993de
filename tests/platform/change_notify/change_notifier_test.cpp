#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/change_notify/linux_change_notifier.h"
#include "tests/support/eventually.h"

namespace vx::platform {
namespace {

using namespace std::chrono_literals;

// Counts callbacks and lets the test wait (bounded) for the next ones.
struct Calls {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mutex);
      ++count;
      changed.notify_all();
    };
  }
  int Count() {
    std::lock_guard lock(mutex);
    return count;
  }
  bool WaitFor(int wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return count >= wanted; });
  }
};

TEST(LinuxChangeNotifier, AResumeIsAJumpOfTheTimeSpentSuspended) {
  std::atomic<std::int64_t> suspended{5000};
  std::atomic<int> reads{0};
  LinuxChangeNotifier notifier(ResumeWatch{[&] {
                                             ++reads;
                                             return suspended.load();
                                           },
                                           1ms, 1000ms});
  Calls calls;
  auto subscription = notifier.NotifySystemResume(calls.Callback());
  ASSERT_TRUE(subscription);

  suspended += 999;  // the clocks drift apart a little, but no sleep was that short
  const int seen = reads.load();
  // Two reads later the watch has seen the drift and let it pass.
  ASSERT_TRUE(test::eventually([&] { return reads.load() >= seen + 2; }, 30s));
  EXPECT_EQ(calls.Count(), 0);

  suspended += 3600'000;
  ASSERT_TRUE(calls.WaitFor(1));
  suspended += 60'000;
  ASSERT_TRUE(calls.WaitFor(2));
  subscription.reset();  // joins the watching thread
  EXPECT_EQ(calls.Count(), 2);
}

TEST(LinuxChangeNotifier, SuspendedTimeIsNeverNegative) { EXPECT_GE(SuspendedMilliseconds(), 0); }

// In a network namespace of its own (a child process, since a threaded process cannot enter a
// new user namespace), bringing the loopback interface up is a change of an IP interface.
TEST(LinuxChangeNotifier, InterfaceChangesComeFromTheKernel) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(77);
    LinuxChangeNotifier notifier;
    Calls calls;
    auto subscription = notifier.NotifyIpInterfaceChange(calls.Callback());
    if (!subscription) ::_exit(2);
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &request) != 0) ::_exit(3);
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (::ioctl(control, SIOCSIFFLAGS, &request) != 0) ::_exit(77);
    ::_exit(calls.WaitFor(1) ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vx::platform
