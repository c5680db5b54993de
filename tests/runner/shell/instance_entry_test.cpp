// Every launch's first decision, over a fake session shared by two instances.

#include <gtest/gtest.h>

#include <memory>

#include "platform/console/console_log.h"
#include "platform/instance/fake_single_instance.h"
#include "runner/shell/instance_entry.h"

namespace vx::runner {
namespace {

// The fake session stands for what two processes would share: the lock, the ready mark, the links
// handed over and the count of raises. The actions count their calls, so a test can tell which way
// a launch went without opening a window.
struct EntryFixture : ::testing::Test {
  EntryFixture() {
    actions.cleanup = [this] { ++cleanups; };
    actions.runWindow = [this] {
      ++windows;
      return 0;
    };
  }
  // A running instance holding the lock with its ready mark set.
  void StartPrimary() {
    ASSERT_EQ(primary.Acquire(), platform::InstanceRole::kPrimary);
    primary.MarkReady(0, nullptr);
  }
  int Launch(std::vector<std::string> arguments) {
    // Each call is a new instance on the shared session. It is a later launch while the fixture's
    // primary holds the lock; otherwise it can take the lock itself.
    platform::FakeSingleInstance later(session);
    return RunInstanceEntry(arguments, later, actions);
  }

  // The session must be declared before the primary, because members are initialised in
  // declaration order and the primary is built from it.
  std::shared_ptr<platform::FakeInstanceSession> session = std::make_shared<platform::FakeInstanceSession>();
  platform::FakeSingleInstance primary{session};
  InstanceActions actions;
  int cleanups = 0;
  int windows = 0;
};

TEST_F(EntryFixture, TheFirstLaunchRunsTheWindow) {
  // The fixture's primary has not acquired the lock, so this instance becomes the first one. Its
  // link argument does not keep the window from opening.
  platform::FakeSingleInstance first(session);
  EXPECT_EQ(RunInstanceEntry({"veltrix://login?code=1"}, first, actions), 0);
  EXPECT_EQ(windows, 1);
  EXPECT_EQ(cleanups, 0);
}

TEST_F(EntryFixture, ALaterLaunchHandsOverOnlyASingleLinkAndAlwaysRaises) {
  StartPrimary();
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> handedOver;
    int raised;
  };
  // Two bytes of "a:" and the limit less two make a link of exactly the limit, 32768 bytes. The
  // last case adds one byte, and then neither the link nor the raise goes through.
  const std::string longest = "a:" + std::string(platform::kMaxHandOverBytes - 2, 'x');
  // Arguments that are not one single link are dropped without an error: the launch still raises
  // the window and ends with 0.
  const Case cases[] = {
      {"no argument", {}, 0, {}, 1},
      {"one link", {"veltrix://gift?id=7"}, 0, {"veltrix://gift?id=7"}, 1},
      {"two arguments", {"veltrix://a", "veltrix://b"}, 0, {}, 1},
      {"no colon", {"hello"}, 0, {}, 1},
      {"empty", {""}, 0, {}, 1},
      {"the longest link", {longest}, 0, {longest}, 1},
      {"one byte too long", {longest + "x"}, 1, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use one session, so what the previous launch left there is cleared first.
    session->handedOver.clear();
    session->raised = 0;
    platform::ConsoleCapture console;
    EXPECT_EQ(Launch(c.arguments), c.exitCode);
    EXPECT_EQ(session->handedOver, c.handedOver);
    EXPECT_EQ(session->raised, c.raised);
    EXPECT_EQ(console.Lines().size(), c.exitCode == 0 ? 0u : 1u) << "only a failed launch speaks";
  }
  EXPECT_EQ(windows, 0);
}

TEST_F(EntryFixture, ALaterLaunchWithoutAReadyInstanceOrLockFails) {
  // Acquired but not marked ready: the later launch finds the lock taken and nobody to hand its
  // link to.
  ASSERT_EQ(primary.Acquire(), platform::InstanceRole::kPrimary);
  EXPECT_EQ(Launch({"veltrix://a"}), 1);
  EXPECT_TRUE(session->handedOver.empty());

  // When the lock cannot be taken at all, the launch does not pass for the first one: it ends with
  // 1 and opens no window, even without arguments.
  session->lockUnavailable = true;
  EXPECT_EQ(Launch({}), 1);
  EXPECT_EQ(windows, 0);
}

// Started from a terminal, a launch that ends with 1 would otherwise end without a word.
TEST_F(EntryFixture, AFailedLaterLaunchSaysInOneLineWhichStepFailedAndWhy) {
  // MarkReady is left out on purpose: each case sets the session's ready flag itself.
  ASSERT_EQ(primary.Acquire(), platform::InstanceRole::kPrimary);
  // What the running instance is like when the later launch comes.
  enum class World { kNoLock, kNeverReady, kUnreachable, kStopRequested, kReady, kRefusingLinks };
  struct Case {
    const char* name;
    World world;
    std::vector<std::string> arguments;
    std::string line;
  };
  // Two bytes and 32767 more make 32769, the size named in the expected line.
  const std::string tooLong = "a:" + std::string(platform::kMaxHandOverBytes - 1, 'x');
  const Case cases[] = {
      {"no lock",
       World::kNoLock,
       {},
       "[instance] cannot take the instance lock: the fake session's lock is unavailable"},
      {"never ready",
       World::kNeverReady,
       {"veltrix://a"},
       "[instance] hand-over: no running instance was ready within 5000 ms: no fake instance is "
       "ready"},
      {"the wait cannot go on",
       World::kUnreachable,
       {"veltrix://a"},
       "[instance] hand-over: cannot reach a running instance: the fake session cannot be "
       "reached"},
      {"asked to stop while it waits",
       World::kStopRequested,
       {"veltrix://a"},
       "[instance] hand-over: asked to stop before a running instance was ready"},
      {"a link over the limit",
       World::kReady,
       {tooLong},
       "[instance] hand-over: the link is 32769 bytes, more than the 32768 a hand-over carries"},
      {"the link refused",
       World::kRefusingLinks,
       {"veltrix://a"},
       "[instance] hand-over: the link did not reach the running instance: the fake instance "
       "refuses links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every flag is set anew from the case, so nothing carries over from the one before.
    session->lockUnavailable = c.world == World::kNoLock;
    session->ready = c.world == World::kReady || c.world == World::kRefusingLinks;
    session->refusesLinks = c.world == World::kRefusingLinks;
    // The stop case keeps the timed-out outcome, so its own line can come only from the stop
    // callback and not from the wait.
    session->unready = c.world == World::kUnreachable ? platform::ReadyWait::kFailed
                                                      : platform::ReadyWait::kTimedOut;
    const bool stop = c.world == World::kStopRequested;
    // Captured by value, because the callback lives in the fixture and outlasts this pass of the
    // loop.
    actions.stopRequested = [stop] { return stop; };
    platform::ConsoleCapture console;
    EXPECT_EQ(Launch(c.arguments), 1);
    EXPECT_EQ(console.Lines(), std::vector<std::string>{c.line});
    EXPECT_TRUE(session->handedOver.empty());
    EXPECT_EQ(session->raised, 0);
  }
  EXPECT_EQ(windows, 0);
}

TEST_F(EntryFixture, TheCleanupSwitchWinsAndOpensNoWindow) {
  // The switch comes second, after a link, and still decides: its place among the arguments does
  // not matter.
  EXPECT_EQ(Launch({"veltrix://a", "--vx-cleanup"}), 0);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(windows, 0);
  EXPECT_TRUE(session->handedOver.empty());

  // While an instance runs, a later launch with the switch does nothing at all.
  StartPrimary();
  EXPECT_EQ(Launch({"--vx-cleanup"}), 0);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(session->raised, 0);
  // Only the exact text is the switch.
  EXPECT_EQ(Launch({"--VX-cleanup"}), 0);
  // The differently cased text counts as an ordinary argument without a colon, so the launch hands
  // nothing over and just raises the window.
  EXPECT_EQ(session->raised, 1);
}

}  // namespace
}  // namespace vx::runner
