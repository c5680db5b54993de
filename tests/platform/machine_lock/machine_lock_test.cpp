/*
 * Checks a lock that is shared between programs through a file. A hold is either a session or a
 * moment, and TryTake answers at once with taken, held elsewhere, busy or failed, where
 * FailureReason explains the last. Two lock objects on one path act as separate holders even
 * within a process, which lets most tests do without a second one; a forked child is used where
 * the holder has to die.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/machine_lock/linux_machine_lock.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;

TEST(LinuxMachineLock, OneHolderAtATimeAlsoWithinOneProcess) {
  TempFolder temp;
  // The folder does not exist yet, so taking the lock has to create it along with the file.
  const auto file = temp / "new-folder" / "dns-rule.lock";
  LinuxMachineLock first(file);
  LinuxMachineLock second(file);
  ASSERT_EQ(first.TryTake(LockHold::kSession), LockTake::kTaken) << first.FailureReason();
  EXPECT_EQ(first.TryTake(LockHold::kSession), LockTake::kTaken) << "a holder keeps it";
  EXPECT_EQ(second.TryTake(LockHold::kSession), LockTake::kHeldElsewhere);
  first.Release();
  // Releasing a lock that is no longer held must do nothing.
  first.Release();
  EXPECT_EQ(second.TryTake(LockHold::kSession), LockTake::kTaken);
  EXPECT_EQ(first.TryTake(LockHold::kSession), LockTake::kHeldElsewhere);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(LinuxMachineLock, ASessionThatFindsAMomentsHoldIsToldToAskAgain) {
  TempFolder temp;
  const auto file = temp / "dns-rule.lock";
  struct Case {
    LockHold first;
    LockHold second;
    LockTake answer;
  };
  // A session in the way is reported as held elsewhere, whichever kind is asked for. A moment in
  // the way is merely busy for a session, and two moments may hold the lock together.
  for (const Case& c : {Case{LockHold::kSession, LockHold::kSession, LockTake::kHeldElsewhere},
                        Case{LockHold::kSession, LockHold::kMoment, LockTake::kHeldElsewhere},
                        Case{LockHold::kMoment, LockHold::kSession, LockTake::kBusy},
                        Case{LockHold::kMoment, LockHold::kMoment, LockTake::kTaken}}) {
    SCOPED_TRACE(static_cast<int>(c.first) * 2 + static_cast<int>(c.second));
    LinuxMachineLock first(file);
    LinuxMachineLock second(file);
    ASSERT_EQ(first.TryTake(c.first), LockTake::kTaken) << first.FailureReason();
    EXPECT_EQ(second.TryTake(c.second), c.answer);
    // In the moment and moment case the second lock is held as well, so both must let go before
    // the last attempt starts from a free lock.
    second.Release();
    first.Release();
    EXPECT_EQ(second.TryTake(c.second), LockTake::kTaken) << "free once the first lets go";
  }
}

TEST(LinuxMachineLock, AProcessThatEndsWithoutAWordLetsGo) {
  TempFolder temp;
  const auto file = temp / "dns-rule.lock";
  // The child reports through this pipe after its attempt, so the parent cannot try the lock too
  // early.
  int taken[2];
  ASSERT_EQ(::pipe(taken), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    LinuxMachineLock holder(file);
    const char answer = holder.TryTake(LockHold::kSession) == LockTake::kTaken ? 'y' : 'n';
    if (::write(taken[1], &answer, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(taken[1]);
  // The parent has closed its own writing end, so a child that dies without reporting ends the
  // read with 0 bytes instead of blocking it forever.
  char answer = 0;
  ASSERT_EQ(::read(taken[0], &answer, 1), 1);
  ::close(taken[0]);
  EXPECT_EQ(answer, 'y');
  LinuxMachineLock lock(file);
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kHeldElsewhere);

  // SIGKILL cannot be caught, so neither Release nor a destructor runs in the child, and the lock
  // can be freed only by the system.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  // Waiting until the child has really ended matters: straight after kill it might still hold the
  // lock.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kTaken);
}

TEST(LinuxMachineLock, WhatStandsInTheLockFilesPlaceDoesNotKeepItFromBeingTaken) {
  for (const test::StandIn standIn : test::everyStandIn()) {
    SCOPED_TRACE(test::nameOf(standIn));
    TempFolder temp;
    const auto file = temp / "run" / "dns-rule.lock";
    test::putInPlace(standIn, file);
    LinuxMachineLock lock(file);
    EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kTaken) << lock.FailureReason();
  }
}

TEST(LinuxMachineLock, ALockThatCannotBeReachedSaysWhy) {
  TempFolder temp;
  // A folder with entries in the lock's place is not removed.
  std::filesystem::create_directories(temp / "a-folder");
  test::WriteAll(temp / "a-folder" / "entry", "");
  // An ordinary file is used as the parent folder of the second case, so no folder can be made
  // there.
  test::WriteAll(temp / "a-file", "");
  struct Case {
    std::filesystem::path file;
    std::string reason;
  };
  for (const Case& c :
       {Case{temp / "a-folder",
             "the lock file " + (temp / "a-folder").string() + " is a folder, which cannot be removed"},
        Case{temp / "a-file" / "lock",
             "cannot prepare the folder " + (temp / "a-file").string()}}) {
    LinuxMachineLock lock(c.file);
    EXPECT_EQ(lock.TryTake(LockHold::kSession), LockTake::kFailed);
    // rfind with position 0 matches only at the start, so the reason must begin with this text and
    // may go on with further detail.
    EXPECT_EQ(lock.FailureReason().rfind(c.reason, 0), 0u) << lock.FailureReason();
  }
}

}  // namespace
}  // namespace vx::platform
