/*
 * Checks sealing with a key that lives in a file. Protect makes the key in the given folder if
 * there is none and seals with it; Unprotect only reads the key, and both return nullopt when the
 * key is refused. Separate instances over one folder meet only in that file, so one opens what
 * another sealed. The tests therefore work mostly on the file itself: its mode, owner and kind,
 * its absence, and several threads making it at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/console/console_log.h"
#include "platform/dpapi/linux_data_protection.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;

TEST(LinuxDataProtection, SealsWithARandomKeyOfThisUser) {
  TempFolder temp;
  LinuxDataProtection dpapi(temp / "keys");
  // The length is given because of the zero byte inside: 7 characters of JSON, the zero, 6 letters
  // and 0xff make 15. Without it the string would end after 7.
  const std::string plaintext("{\"a\":1}\0binary\xff", 15);

  auto blob = dpapi.Protect(plaintext, "Veltrix settings");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("\"a\":1"), std::string::npos);
  EXPECT_EQ(dpapi.Unprotect(*blob), plaintext);
  EXPECT_NE(dpapi.Protect(plaintext, "Veltrix settings"), blob) << "every seal takes a fresh nonce";
  // An empty text still gives a blob, and opening it gives an empty string, which differs from the
  // nullopt of a refusal.
  EXPECT_EQ(dpapi.Unprotect(*dpapi.Protect("", "Veltrix settings")), "");

  struct stat st {};
  ASSERT_EQ(::lstat(dpapi.KeyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The file holds the 32 key bytes and nothing else.
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::lstat((temp / "keys").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(LinuxDataProtection, RefusesAnotherKeyADamagedOrATruncatedBlob) {
  TempFolder temp;
  LinuxDataProtection mine(temp / "mine");
  LinuxDataProtection theirs(temp / "theirs");
  const std::string blob = *mine.Protect("settings document", "Veltrix settings");

  // Sealing something first gives the second folder a key of its own; without one, the next
  // refusal would only show that a key is missing.
  EXPECT_EQ(theirs.Protect("x", "d").has_value(), true);
  EXPECT_EQ(theirs.Unprotect(blob), std::nullopt) << "another user's key";

  // One bit is changed in each byte in turn, so no part of the blob, wherever it lies, may go
  // unchecked.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::string damaged = blob;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_EQ(mine.Unprotect(damaged), std::nullopt) << "byte " << i;
  }
  // Covers each length from the empty blob to one byte short of the whole; a byte too many is
  // tried after the loop.
  for (std::size_t length = 0; length < blob.size(); ++length) {
    EXPECT_EQ(mine.Unprotect(blob.substr(0, length)), std::nullopt) << "length " << length;
  }
  EXPECT_EQ(mine.Unprotect(blob + "x"), std::nullopt);
}

TEST(LinuxDataProtection, RefusesAKeyFileWithTheWrongModeOwnerOrKind) {
  TempFolder temp;
  LinuxDataProtection dpapi(temp / "keys");
  const std::string blob = *dpapi.Protect("doc", "d");
  const auto key = dpapi.KeyFile();

  ::chmod(key.c_str(), 0644);
  EXPECT_EQ(dpapi.Unprotect(blob), std::nullopt);
  EXPECT_EQ(dpapi.Protect("doc", "d"), std::nullopt) << "a refused key is never replaced";
  ::chmod(key.c_str(), 0600);
  // The old blob opens again once the mode is right, which shows that the refused Protect left the
  // same key in place.
  EXPECT_EQ(dpapi.Unprotect(blob), "doc");

  // Only root may give a file away. The owner is put back afterwards, so that the next refusal is
  // due to the link alone.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(key.c_str(), 12345, 12345), 0);
    EXPECT_EQ(dpapi.Unprotect(blob), std::nullopt);
    ASSERT_EQ(::chown(key.c_str(), 0, 0), 0);
  }

  // A link in place of the key file is not followed.
  std::filesystem::rename(key, temp / "moved.key");
  // The link leads to the real key with the right mode and owner, so being a link is the only
  // reason to refuse it.
  std::filesystem::create_symlink(temp / "moved.key", key);
  EXPECT_EQ(dpapi.Unprotect(blob), std::nullopt);

  // Without a key nothing can be opened, and opening creates none.
  std::filesystem::remove(key);
  // The remove above took the link and not the file it led to: the key still exists as moved.key,
  // but it is not looked for.
  EXPECT_EQ(dpapi.Unprotect(blob), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(key));
}

// What another program leaves in the key's place: nothing is sealed or opened, nothing waits, a
// line names the key and why, and what lies there stays as it is.
TEST(LinuxDataProtection, AKeyReplacedByNoRegularFileRefusesAtOnceAndSaysWhy) {
  const std::map<test::StandIn, std::string> why = {
      {test::StandIn::fifo, "it is a FIFO, no regular file"},
      {test::StandIn::folder, "it is a folder, no regular file"},
      {test::StandIn::socket, "it is a socket or a device, no regular file"},
      {test::StandIn::linkToDevZero, "it is a link, which is not followed"},
  };
  for (const test::StandIn standIn : test::everyStandIn()) {
    SCOPED_TRACE(test::nameOf(standIn));
    TempFolder temp;
    LinuxDataProtection dpapi(temp / "keys");
    const std::string blob = *dpapi.Protect("doc", "d");
    test::putInPlace(standIn, dpapi.KeyFile());
    ConsoleCapture console;
    // Set up before the first call that reads the key, so that it covers both the opening and the
    // sealing.
    test::FifoWatch watch(dpapi.KeyFile(), std::chrono::seconds(60));
    EXPECT_EQ(dpapi.Unprotect(blob), std::nullopt);
    EXPECT_EQ(dpapi.Protect("doc", "d"), std::nullopt);
    EXPECT_FALSE(watch.waited()) << "a read of the key waited";
    const std::string line = "the protection key " + dpapi.KeyFile().string() + " cannot be read: " + why.at(standIn);
    // One line comes from Unprotect and one from Protect: each call reports the refusal anew.
    EXPECT_EQ(console.MessagesOf("[dpapi]"), (std::vector<std::string>{line, line}));
    struct stat st {};
    ASSERT_EQ(::lstat(dpapi.KeyFile().c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode)) << "never replaced";
  }
}

// The first documents of a user, sealed on several threads at once, all get the one key.
TEST(LinuxDataProtection, TheFirstKeyIsMadeOnceWhenManyThreadsNeedIt) {
  // The threads compete only while there is no key yet, so each attempt starts with a new folder.
  for (int attempt = 0; attempt < 20; ++attempt) {
    test::TempFolder temp;
    constexpr int kThreads = 6;
    // Sized before the threads start: each writes its own element only, so no lock is needed, and
    // the elements are read after the joins.
    std::vector<std::optional<std::string>> sealed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Each thread has its own instance, so they can agree on one key only through the folder.
        LinuxDataProtection protection(temp / "keys");
        sealed[t] = protection.Protect("document " + std::to_string(t), "Veltrix settings");
      });
    }
    for (auto& thread : threads) thread.join();

    LinuxDataProtection reader(temp / "keys");
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(sealed[t]) << "thread " << t << " of attempt " << attempt;
      // Had two threads sealed with different keys, one of the documents would not open with the
      // key that stayed.
      EXPECT_EQ(reader.Unprotect(*sealed[t]), "document " + std::to_string(t));
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temp / "keys")) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"user.key"}) << "no temporary file stays";
  }
}

}  // namespace
}  // namespace vx::platform
