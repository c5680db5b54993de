// A lock file in one of the program's private folders, with whatever another program left in its
// place.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/linux_lock_file.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;

// A link to a regular file does not count, since the entry itself is looked at.
bool IsRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TEST(LockFile, WhatStandsInItsPlaceIsRemovedAsItselfAndTheFileMade) {
  TempFolder temp;
  const std::filesystem::path lock = temp / "private" / "the.lock";
  const std::filesystem::path usersFile = temp / "users-file";
  test::WriteAll(usersFile, "the user's own");
  // The action runs only when its case comes up, as the folder is emptied and made anew before
  // each one.
  struct Case {
    std::string name;
    std::function<void()> put;
  };
  std::vector<Case> cases = {{"nothing", [] {}},
                             {"the lock file itself", [&] { test::WriteAll(lock, "kept"); }},
                             {"a link to the user's file", [&] { std::filesystem::create_symlink(usersFile, lock); }},
                             {"a link to nothing", [&] { std::filesystem::create_symlink(temp / "gone", lock); }}};
  for (const test::StandIn standIn : test::everyStandIn()) {
    // The kind is captured by value: the loop variable is gone by the time the action runs.
    cases.push_back({test::nameOf(standIn), [&lock, standIn] { test::putInPlace(standIn, lock); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes links as links, so the user's file outside the folder outlives each round.
    std::filesystem::remove_all(temp / "private");
    std::filesystem::create_directory(temp / "private");
    c.put();
    std::string failure;
    const UniqueFd fd = OpenLockFile(lock, failure);
    ASSERT_TRUE(fd) << failure;
    EXPECT_TRUE(IsRegularFile(lock));
    // Shows that the descriptor can really carry the lock. It is closed at the end of the round,
    // which also gives the lock up.
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
  }
  EXPECT_EQ(test::ReadAll(usersFile), "the user's own");
  // Opening through the dangling link with creation allowed would have made this file.
  EXPECT_FALSE(std::filesystem::exists(temp / "gone"));
}

TEST(LockFile, AFolderWithEntriesStaysAndIsNamed) {
  TempFolder temp;
  const std::filesystem::path lock = temp / "the.lock";
  std::filesystem::create_directory(lock);
  test::WriteAll(lock / "someone's", "");
  std::string failure;
  // An empty folder in the lock's place is removed, but this one has an entry, so the call gives
  // no descriptor and puts the path and the system's reason into the failure text.
  EXPECT_FALSE(OpenLockFile(lock, failure));
  EXPECT_EQ(failure, "the lock file " + lock.string() + " is a folder, which cannot be removed: Directory not empty");
  EXPECT_TRUE(std::filesystem::exists(lock / "someone's"));
}

}  // namespace
}  // namespace vx::platform
