/*
 * Checks a registry that is kept in JSON hive files, one for persistent and one for volatile keys.
 * Each test works on files in its own temporary folder; a second registry object on the same files
 * stands for a restarted program, and one with a new volatile path for a restarted machine.
 * Failures show as a status from the changing calls and as nullopt from the reading ones, where an
 * empty list means a key without subkeys. The tests of a held lock take it through a descriptor of
 * their own and measure the waiting on a fake clock. Others write damaged or overly deep hives by
 * hand and check that the files stay as they were.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/clock/fake_clock.h"
#include "platform/console/console_log.h"
#include "platform/registry/linux_registry.h"
#include "tests/support/eventually.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;

constexpr auto HKLM = RegistryRoot::LocalMachine;

// The files of one pretended machine. `temp` must stay declared before `files`, whose paths are
// built from it, and the folder goes away with the object.
struct Machine {
  TempFolder temp;
  LinuxRegistryFiles files{temp / "hive" / "registry.json", temp / "run-1" / "volatile.json"};
  // A restart of the machine empties the runtime folder: a new volatile hive.
  LinuxRegistryFiles AfterReboot() const {
    // Only the volatile path changes; the persistent hive is the same file, as after a real
    // restart.
    return {files.persistentHive, temp / "run-2" / "volatile.json"};
  }
};

TEST(LinuxRegistry, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
  Machine machine;
  LinuxRegistry registry(machine.files);
  ASSERT_EQ(registry.CreateKey(HKLM, "Software\\Veltrix\\Window", KeyVolatility::Persistent),
            RegistryStatus::Ok);
  // Other spellings of existing parents lead into the same keys, so Beta ends up beside Window and
  // no second branch appears.
  ASSERT_EQ(registry.CreateKey(HKLM, "SOFTWARE\\veltrix\\Beta", KeyVolatility::Persistent),
            RegistryStatus::Ok);
  ASSERT_EQ(registry.SetValue(HKLM, "software\\VELTRIX\\window", "Left", DwordValue(5)),
            RegistryStatus::Ok);
  ASSERT_EQ(registry.SetValue(HKLM, "Software\\Veltrix\\Window", "LEFT", DwordValue(7)),
            RegistryStatus::Ok);

  // Beta was made last and is listed first: the names come sorted, each in the spelling it was
  // created with.
  EXPECT_EQ(registry.SubkeyNames(HKLM, "software\\veltrix"),
            (std::vector<std::string>{"Beta", "Window"}));
  // "Left" and "LEFT" are one value, so the second write replaced the 5.
  EXPECT_EQ(registry.GetValue(HKLM, "Software\\Veltrix\\Window", "left"), DwordValue(7));
  EXPECT_EQ(registry.GetValue(RegistryRoot::CurrentUser, "Software\\Veltrix\\Window", "Left"),
            std::nullopt);
  // Setting a value does not make the key it belongs to.
  EXPECT_EQ(registry.SetValue(HKLM, "Software\\Missing", "x", DwordValue(1)),
            RegistryStatus::NotFound);
  // Two backslashes in a row leave an empty name between them, which no key can have.
  EXPECT_EQ(registry.CreateKey(HKLM, "Software\\\\Bad", KeyVolatility::Persistent),
            RegistryStatus::InvalidName);
  EXPECT_EQ(
      registry.CreateKey(HKLM, "Software\\" + std::string(256, 'k'), KeyVolatility::Persistent),
      RegistryStatus::InvalidName);
}

TEST(LinuxRegistry, TypedValuesKeepTheirBytesAcrossRestarts) {
  Machine machine;
  {
    LinuxRegistry registry(machine.files);
    ASSERT_EQ(registry.CreateKey(HKLM, "K", KeyVolatility::Persistent), RegistryStatus::Ok);
    registry.SetValue(HKLM, "K", "Sz", StringValue("Сеть"));
    registry.SetValue(HKLM, "K", "Empty", StringValue(""));
    registry.SetValue(HKLM, "K", "Multi", MultiStringValue({"."}));
    registry.SetValue(HKLM, "K", "Dword", DwordValue(0x01020304));
    // Bytes such as 0 and 255 would not survive being stored as plain text.
    registry.SetValue(HKLM, "K", "Raw", RegistryValue{RegistryValueType::Binary, {0, 255, 7}});
  }
  LinuxRegistry restarted(machine.AfterReboot());
  auto sz = restarted.GetValue(HKLM, "K", "Sz");
  ASSERT_TRUE(sz);
  EXPECT_EQ(sz->type, RegistryValueType::String);
  EXPECT_EQ(sz->data.size(), 10u) << "four UTF-16 characters and the NUL";
  EXPECT_EQ(DecodeStringData(sz->data), "Сеть");
  // An empty string still has its NUL, one UTF-16 unit of two bytes.
  EXPECT_EQ(restarted.GetValue(HKLM, "K", "Empty")->data.size(), 2u);
  auto multi = restarted.GetValue(HKLM, "K", "Multi");
  EXPECT_EQ(multi->type, RegistryValueType::MultiString);
  // Two bytes for the dot, two for the NUL that ends the string and two for the NUL that ends the
  // list.
  EXPECT_EQ(multi->data, (std::vector<std::uint8_t>{'.', 0, 0, 0, 0, 0}));
  // Stored with the lowest byte first, so 0x01020304 becomes 4, 3, 2, 1.
  EXPECT_EQ(restarted.GetValue(HKLM, "K", "Dword")->data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
  EXPECT_EQ(restarted.GetValue(HKLM, "K", "Raw"),
            (RegistryValue{RegistryValueType::Binary, {0, 255, 7}}));
}

TEST(LinuxRegistry, VolatileKeysEndWithTheMachineNotWithTheProgram) {
  Machine machine;
  {
    LinuxRegistry registry(machine.files);
    ASSERT_EQ(registry.CreateKey(HKLM, "Parent", KeyVolatility::Persistent), RegistryStatus::Ok);
    ASSERT_EQ(registry.CreateKey(HKLM, "Parent\\Rule", KeyVolatility::Volatile),
              RegistryStatus::Ok);
    ASSERT_EQ(registry.SetValue(HKLM, "Parent\\Rule", "Version", DwordValue(2)),
              RegistryStatus::Ok);
    // A persistent child would outlive its volatile parent and be left without a place in the
    // tree. The refused call must not leave the key behind either, which the next check covers.
    EXPECT_EQ(registry.CreateKey(HKLM, "Parent\\Rule\\Child", KeyVolatility::Persistent),
              RegistryStatus::ChildMustBeVolatile);
    EXPECT_EQ(registry.SubkeyNames(HKLM, "Parent\\Rule"), std::vector<std::string>{});
  }
  // The same two files, so the volatile hive is still there for the new object.
  LinuxRegistry programRestart(machine.files);
  EXPECT_EQ(programRestart.GetValue(HKLM, "Parent\\Rule", "Version"), DwordValue(2));

  LinuxRegistry machineRestart(machine.AfterReboot());
  // The parent is back without the rule: nothing about a volatile key may have reached the
  // persistent hive.
  EXPECT_EQ(machineRestart.SubkeyNames(HKLM, "Parent"), std::vector<std::string>{});

  // Without a runtime folder, volatile keys live only as long as the object.
  LinuxRegistry memoryOnly({machine.temp / "other.json", std::nullopt});
  ASSERT_EQ(memoryOnly.CreateKey(HKLM, "V", KeyVolatility::Volatile), RegistryStatus::Ok);
  EXPECT_EQ(memoryOnly.SubkeyNames(HKLM, ""), std::vector<std::string>{"V"});
  // A second object with the same paths, made while the first still holds V, sees nothing of it.
  EXPECT_EQ(LinuxRegistry({machine.temp / "other.json", std::nullopt}).SubkeyNames(HKLM, ""),
            std::vector<std::string>{});
}

// Appends to the whole file name, so registry.json gives registry.json.lock; the extension is
// kept.
std::filesystem::path LockOf(const LinuxRegistryFiles& files) {
  std::filesystem::path lock = files.persistentHive;
  lock += ".lock";
  return lock;
}

// Another program holding the lock without end: the call waits a bounded time of the clock, fails
// and names the lock; later calls fail at once while it is held and wait again once it was free.
TEST(LinuxRegistry, ALockHeldElsewhereFailsTheCallAfterABoundedWaitAndNamesIt) {
  Machine machine;
  FakeClock clock;
  LinuxRegistry registry(machine.files, &clock);
  // Besides making the key, this first call creates the lock file, which the open below needs, as
  // it does not pass O_CREAT.
  ASSERT_EQ(registry.CreateKey(HKLM, "K", KeyVolatility::Persistent), RegistryStatus::Ok);
  const std::filesystem::path lock = LockOf(machine.files);
  const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // flock belongs to the open file, not to the process, so this descriptor shuts the registry out
  // just as another program would.
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ConsoleCapture console;

  const std::uint64_t start = clock.TickCountMs();
  std::atomic<bool> done{false};
  RegistryStatus first = RegistryStatus::Ok;
  // Made on a thread of its own, so that a call that never returns can be reported instead of
  // hanging the whole run.
  std::thread call([&] {
    first = registry.SetValue(HKLM, "K", "v", DwordValue(1));
    done = true;
  });
  const bool ended = test::eventually([&] { return done.load(); }, std::chrono::seconds(60));
  if (!ended) ::flock(holder, LOCK_UN);  // lets the call go, so that the test can report it
  // Joined before the assertion, since leaving the test with a joinable thread would end the
  // program.
  call.join();
  ASSERT_TRUE(ended) << "the call waited for the lock without end";
  EXPECT_EQ(first, RegistryStatus::StorageFailed);
  // Only the fake clock moves by these 5000 ms; the call's pauses advance it.
  EXPECT_GE(clock.TickCountMs() - start, 5000u);
  EXPECT_EQ(console.MessagesOf("[registry]"),
            std::vector<std::string>{"the lock " + lock.string() +
                                     " stayed held by another program for 5000 ms; the call fails"});

  const std::uint64_t afterWait = clock.TickCountMs();
  // Here nullopt comes from the failed call. The earlier timeout is remembered, so this one gives
  // up without pausing.
  EXPECT_EQ(registry.GetValue(HKLM, "K", "v"), std::nullopt);
  EXPECT_EQ(clock.TickCountMs(), afterWait) << "no second wait while it is held";
  EXPECT_EQ(console.MessagesOf("[registry]").back(),
            "the lock " + lock.string() + " is still held by another program; the call fails");

  ::close(holder);
  // Closing the holder's descriptor has freed the lock. The call that gets it also brings the
  // waiting back for the next time the lock is held.
  EXPECT_EQ(registry.SetValue(HKLM, "K", "v", DwordValue(2)), RegistryStatus::Ok);
  EXPECT_EQ(registry.GetValue(HKLM, "K", "v"), DwordValue(2));

  // Held again for a moment only: the call waits it out and goes on.
  const int moment = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(::flock(moment, LOCK_EX), 0);
  int sleeps = 0;
  // The hook runs at each pause of the call and frees the lock in the third, so a count of 3 shows
  // that the call tries again after every pause and stops once it has the lock.
  clock.OnSleep([&](std::chrono::milliseconds) {
    if (++sleeps == 3) ::flock(moment, LOCK_UN);
  });
  EXPECT_EQ(registry.GetValue(HKLM, "K", "v"), DwordValue(2));
  EXPECT_EQ(sleeps, 3);

  // With waiting turned off (before the window's first frame), even a first call under a held lock
  // fails at once, and a later one waits again once it is turned back on.
  ASSERT_EQ(::flock(moment, LOCK_EX), 0);
  registry.WaitForOtherPrograms(false);
  // The hook is still installed; starting from 0 makes it free the lock at the third pause again.
  sleeps = 0;
  const std::uint64_t unwaited = clock.TickCountMs();
  EXPECT_EQ(registry.GetValue(HKLM, "K", "v"), std::nullopt);
  EXPECT_EQ(clock.TickCountMs(), unwaited);
  EXPECT_EQ(sleeps, 0);
  // Unlike a wait that ran out, a call that failed with waiting turned off must not make later
  // ones give up at once.
  registry.WaitForOtherPrograms(true);
  EXPECT_EQ(registry.GetValue(HKLM, "K", "v"), DwordValue(2)) << "waited out: the third pause lets it go";
  EXPECT_EQ(sleeps, 3);
  ::close(moment);
}

// A hive or its lock that another program replaced by what no open may wait on: every call ends,
// and where it fails a line names the file. What stands in the lock's place is made a lock again.
TEST(LinuxRegistry, AHiveOrLockReplacedByNoRegularFileEndsEveryCallAndNamesTheFile) {
  for (const char* which : {"persistent hive", "volatile hive", "lock"}) {
    for (const test::StandIn standIn : test::everyStandIn()) {
      SCOPED_TRACE(std::string(which) + " as " + test::nameOf(standIn));
      Machine machine;
      FakeClock clock;
      LinuxRegistry registry(machine.files, &clock);
      // Sets up the files with one key in them before one of the three is replaced.
      ASSERT_EQ(registry.CreateKey(HKLM, "K", KeyVolatility::Persistent), RegistryStatus::Ok);
      const std::string w = which;
      const std::filesystem::path file = w == "lock"              ? LockOf(machine.files)
                                         : w == "volatile hive" ? *machine.files.volatileHive
                                                                : machine.files.persistentHive;
      test::putInPlace(standIn, file);
      ConsoleCapture console;
      // Started after the replacement and before the call, so that it covers the whole call.
      test::FifoWatch watch(file, std::chrono::seconds(60));
      const std::optional<std::vector<std::string>> names = registry.SubkeyNames(HKLM, "");
      ASSERT_FALSE(watch.waited()) << "the call waited";
      if (w == "lock") {
        // A replaced lock holds no data, so the call succeeds without a message. symlink_status
        // does not follow links, so a link to a regular file would not pass for a lock made anew.
        EXPECT_EQ(names, std::vector<std::string>{"K"});
        EXPECT_TRUE(console.MessagesOf("[registry]").empty());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        continue;
      }
      // A bad volatile hive alone also fails the call: K is not reported as if the list were
      // complete.
      EXPECT_EQ(names, std::nullopt);
      const std::vector<std::string> lines = console.MessagesOf("[registry]");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines.front().find(file.string()), std::string::npos) << lines.front();
    }
  }
}

TEST(LinuxRegistry, KeyWithSubkeysIsNotDeleted) {
  Machine machine;
  LinuxRegistry registry(machine.files);
  // Makes A on the way to B.
  registry.CreateKey(HKLM, "A\\B", KeyVolatility::Persistent);
  EXPECT_EQ(registry.DeleteKey(HKLM, "A"), RegistryStatus::AccessDenied);
  EXPECT_EQ(registry.DeleteKey(HKLM, "a\\b"), RegistryStatus::Ok);
  EXPECT_EQ(registry.DeleteKey(HKLM, "A\\B"), RegistryStatus::NotFound);
  EXPECT_EQ(registry.DeleteKey(HKLM, "A"), RegistryStatus::Ok);
  // nullopt for a key that is gone; while A existed without subkeys, the answer would have been an
  // empty list.
  EXPECT_EQ(registry.SubkeyNames(HKLM, "A"), std::nullopt);
}

TEST(LinuxRegistry, DamagedOrUnwritableHiveFailsAndLosesNothing) {
  Machine machine;
  test::WriteAll(machine.files.persistentHive, "{not json");
  LinuxRegistry registry(machine.files);
  // A hive that cannot be read must not be taken for an empty one, or this call would write a new
  // file over it.
  EXPECT_EQ(registry.CreateKey(HKLM, "A", KeyVolatility::Persistent),
            RegistryStatus::StorageFailed);
  EXPECT_EQ(registry.SubkeyNames(HKLM, ""), std::nullopt);
  EXPECT_EQ(test::ReadAll(machine.files.persistentHive), "{not json");

  // A volatile hive whose folder cannot exist: persistent keys work, volatile ones fail.
  test::WriteAll(machine.temp / "file", "");
  // "file" is a regular file, so no volatile.json can be made below it.
  LinuxRegistry noRuntime({machine.temp / "good.json", machine.temp / "file" / "volatile.json"});
  EXPECT_EQ(noRuntime.CreateKey(HKLM, "P", KeyVolatility::Persistent), RegistryStatus::Ok);
  EXPECT_EQ(noRuntime.CreateKey(HKLM, "P\\V", KeyVolatility::Volatile),
            RegistryStatus::StorageFailed);
  // An empty list and not nullopt: P is still readable, and the volatile key that failed was not
  // kept in memory.
  EXPECT_EQ(noRuntime.SubkeyNames(HKLM, "P"), std::vector<std::string>{});
}

// `levels` keys, each the only subkey of the one above, as the hive file holds them.
std::string NestedKeys(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"name":"k","values":[],"subkeys":[)";
  for (int i = 0; i < levels; ++i) text += "]}";
  return levels == 0 ? "" : text;
}

// The root's own object is not one of the levels: HiveWith(1) has a single k directly below it.
std::string HiveWith(int levels) {
  return R"({"format":1,"HKEY_LOCAL_MACHINE":{"name":"HKEY_LOCAL_MACHINE","values":[],"subkeys":[)" +
         NestedKeys(levels) + "]}}";
}

// Deeper than any key can be is damaged, like random bytes: refused while reading, never
// overwritten, and no key can be made that deep.
TEST(LinuxRegistry, AHiveNestedDeeperThanKeysCanBeIsDamaged) {
  struct Case {
    int levels;
    bool damaged;
  };
  // 512 is the last depth accepted and 513 the first refused. 10000 is far past what may be
  // followed down, so the limit has to act while the text is being read.
  for (const Case& c : {Case{512, false}, Case{513, true}, Case{10000, true}}) {
    Machine machine;
    test::WriteAll(machine.files.persistentHive, HiveWith(c.levels));
    LinuxRegistry registry(machine.files);
    if (c.damaged) {
      EXPECT_EQ(registry.SubkeyNames(HKLM, ""), std::nullopt) << c.levels;
      EXPECT_EQ(registry.CreateKey(HKLM, "A", KeyVolatility::Persistent),
                RegistryStatus::StorageFailed)
          << c.levels;
      EXPECT_EQ(test::ReadAll(machine.files.persistentHive), HiveWith(c.levels)) << c.levels;
    } else {
      EXPECT_EQ(registry.SubkeyNames(HKLM, ""), std::vector<std::string>{"k"}) << c.levels;
      EXPECT_EQ(registry.CreateKey(HKLM, "A", KeyVolatility::Persistent), RegistryStatus::Ok);
    }
  }

  // A volatile branch counts from its root too.
  Machine machine;
  // k is level 1 and the volatile branch hangs 512 more below it, so its deepest key is at level
  // 513, one too many, though neither file is too deep by itself.
  test::WriteAll(machine.files.persistentHive, HiveWith(1));
  test::WriteAll(*machine.files.volatileHive,
                 R"({"format":1,"keys":[{"root":"HKEY_LOCAL_MACHINE","parent":"k","key":)" +
                     NestedKeys(512) + "}]}");
  EXPECT_EQ(LinuxRegistry(machine.files).SubkeyNames(HKLM, "k"), std::nullopt);

  Machine fresh;
  LinuxRegistry registry(fresh.files);
  std::string path = "k";
  // The path starts with one name and gains one for each level from 2 to 512, which makes 512 in
  // all.
  for (int level = 2; level <= 512; ++level) path += "\\k";
  EXPECT_EQ(registry.CreateKey(HKLM, path, KeyVolatility::Persistent), RegistryStatus::Ok);
  EXPECT_EQ(registry.CreateKey(HKLM, path + "\\k", KeyVolatility::Persistent),
            RegistryStatus::InvalidName);
  // A new object has to read the file, so this shows that the limits for making and for reading
  // agree.
  EXPECT_EQ(LinuxRegistry(fresh.files).SubkeyNames(HKLM, path), std::vector<std::string>{})
      << "the deepest key that can be made is read back";
}

TEST(LinuxRegistry, TheClassesRootShowsTheUsersKeyBeforeTheMachines) {
  Machine machine;
  LinuxRegistry registry(machine.files);
  const auto HKCU = RegistryRoot::CurrentUser;
  const auto HKCR = RegistryRoot::ClassesRoot;
  // Both is under the machine's and the user's classes with different texts, MachineOnly under the
  // machine's alone.
  for (auto [root, path, text] :
       {std::tuple{HKLM, "SOFTWARE\\Classes\\Both\\shell", "machine"},
        std::tuple{HKCU, "Software\\Classes\\Both\\shell", "user"},
        std::tuple{HKLM, "SOFTWARE\\Classes\\MachineOnly", "machine only"}}) {
    ASSERT_EQ(registry.CreateKey(root, path, KeyVolatility::Persistent), RegistryStatus::Ok);
    ASSERT_EQ(registry.SetValue(root, path, "", StringValue(text)), RegistryStatus::Ok);
  }
  // The user's text wins where both have the key; the next line falls back to the machine's.
  EXPECT_EQ(registry.GetValue(HKCR, "both\\SHELL", ""), StringValue("user"));
  EXPECT_EQ(registry.GetValue(HKCR, "MachineOnly", ""), StringValue("machine only"));
  // shell exists on both sides and is listed once.
  EXPECT_EQ(registry.SubkeyNames(HKCR, "Both"), std::vector<std::string>{"shell"});
  EXPECT_EQ(registry.GetValue(HKCR, "Nowhere", ""), std::nullopt);
}

}  // namespace
}  // namespace vx::platform
