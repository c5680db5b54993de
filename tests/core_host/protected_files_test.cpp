/*
 * Runs the sealed-file functions and the opening of the data folder against a HostWorld, whose
 * file system can be told to fail at a chosen operation. Most checks go through ReadAt and
 * WriteAt, which hold the parent folder anew for each call and then act on the bare file name
 * inside it. Failures are judged by message text, which ErrorOf takes out of the exception. Worlds
 * are built per test, or per table row where a failure is armed, so that neither files nor
 * failures carry over. The last test forks a real writer and kills it to check that replacement is
 * all or nothing.
 */
#include "core_host/protected_files.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "core_host/data_folder.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using platform::FileOperation;
using test::HostWorld;
using test::ReadAll;
using test::WriteAll;

// Turns the outcome of a call into text, so one comparison checks both that it threw and what it
// said. A call that succeeds gives "no error", which matches none of the expected messages.
// Something thrown that does not derive from std::exception passes through.
template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

// The file at `path`, through its folder held as the host holds the data folder.
std::shared_ptr<platform::HeldFolder> FolderOf(const HostPlatform& platform,
                                               const std::filesystem::path& path) {
  // An empty folder becomes an exception here, so callers may dereference the result without a
  // check of their own.
  auto folder = platform.files.HoldPrivateDirectory(path.parent_path()).folder;
  if (!folder) throw std::runtime_error("the folder of the test file cannot be held");
  return folder;
}
std::optional<std::string> ReadAt(const HostPlatform& platform, const std::filesystem::path& path) {
  // The temporary shared_ptr lives until the end of the full expression, so the folder stays held
  // for the whole read.
  return ReadProtectedFile(platform, *FolderOf(platform, path), path.filename().string());
}
void WriteAt(const HostPlatform& platform, const std::filesystem::path& path,
             std::string_view plaintext) {
  WriteProtectedFile(platform, *FolderOf(platform, path), path.filename().string(), plaintext);
}

TEST(ProtectedFiles, RoundTripOfAnyBytes) {
  HostWorld world;
  const auto path = world.DataFolder() / "preferences.dpapi";
  EXPECT_EQ(ReadAt(world.platform, path), std::nullopt) << "no file is no error";

  // The length 2 is needed because the second literal starts with a zero byte: built from the
  // pointer alone, that string would be empty. The document thus ends in 0x00 and 0xFF, which a
  // text-minded reader or writer would lose or alter.
  const std::string document =
      std::string("{\"theme\":\"dark\",\"Имя\":\"x\"}") + std::string("\0\xff", 2);
  WriteAt(world.platform, path, document);
  EXPECT_EQ(ReadAt(world.platform, path), document);
  EXPECT_EQ(ReadAll(path).find("theme"), std::string::npos) << "sealed on disk";
  EXPECT_EQ(world.dataProtection.Unprotect(ReadAll(path)), document)
      << "the file is exactly one blob";

  // Shorter than the first document, so a tail left over from it would show up in the read.
  WriteAt(world.platform, path, "second");
  EXPECT_EQ(ReadAt(world.platform, path), "second");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".pending-4242"));
}

TEST(ProtectedFiles, SizeLimitsAtTheirExactBoundaries) {
  HostWorld world;
  const auto path = world.DataFolder() / "preferences.dpapi";
  WriteAt(world.platform, path, std::string(kMaxProtectedPlaintext, 'a'));
  // A successful read also shows that the sealed form of the largest plaintext stays within
  // kMaxProtectedFileSize, since a larger file is refused as invalid.
  EXPECT_EQ(ReadAt(world.platform, path)->size(), kMaxProtectedPlaintext);
  EXPECT_EQ(
      ErrorOf([&] { WriteAt(world.platform, path, std::string(kMaxProtectedPlaintext + 1, 'b')); }),
      "Settings too large");
  // The refused write left the earlier document in place: it still begins with 'a', not 'b'.
  EXPECT_EQ(ReadAt(world.platform, path)->front(), 'a');

  struct Case {
    std::uint64_t size;
    const char* error;
  };
  // Size is judged before content. Zero bytes and one byte over the limit are invalid at once,
  // while one byte and exactly the limit pass that check and fail only at unsealing, because
  // resize_file fills the file with zeros, which are no blob.
  for (const Case& c : {Case{0, "Invalid protected settings"},
                        Case{kMaxProtectedFileSize + 1, "Invalid protected settings"},
                        Case{kMaxProtectedFileSize, "Could not unlock protected settings"},
                        Case{1, "Could not unlock protected settings"}}) {
    const auto file = world.temp / "sized.dpapi";
    WriteAll(file, "");
    std::filesystem::resize_file(file, c.size);
    EXPECT_EQ(ErrorOf([&] { ReadAt(world.platform, file); }), c.error) << c.size;
  }
}

TEST(ProtectedFiles, BlobsThatCannotBeUnlocked) {
  HostWorld world;
  const auto path = world.DataFolder() / "preferences.dpapi";
  WriteAt(world.platform, path, "settings");
  const std::string blob = ReadAll(path);

  // A second key folder plays the other user. Everything else is shared with the first platform,
  // so the keys are the only difference. The members are initialized by position and must follow
  // the order of HostPlatform.
  platform::LinuxDataProtection otherUser(world.temp / "other-user-keys");
  host::HostPlatform asOtherUser{
      world.files,         otherUser,          world.registry,    world.adapters, world.devices,
      world.resolverCache, world.shellFolders, world.processInfo, world.clock,    world.processes,
      world.changes,       world.environment,  world.dnsRuleLock};
  EXPECT_EQ(ErrorOf([&] { ReadAt(asOtherUser, path); }), "Could not unlock protected settings");

  std::string damaged = blob;
  // XOR with 0x40 flips exactly one bit, so the byte is sure to differ whatever it was.
  damaged[damaged.size() / 2] ^= 0x40;
  for (const std::string& bytes : {damaged, blob.substr(0, blob.size() - 1), blob.substr(0, 10)}) {
    WriteAll(path, bytes);
    EXPECT_EQ(ErrorOf([&] { ReadAt(world.platform, path); }),
              "Could not unlock protected settings");
  }
}

TEST(ProtectedFiles, ReadFailuresCarryTheirTexts) {
  struct Case {
    FileOperation failing;
    const char* error;
  };
  for (const Case& c :
       {Case{FileOperation::Query, "Protected settings unavailable"},
        Case{FileOperation::FileSize, "file_size"},
        Case{FileOperation::ReadRegularFile, "Could not read protected settings"}}) {
    HostWorld world;
    const auto path = world.DataFolder() / "preferences.dpapi";
    WriteAt(world.platform, path, "x");
    // Armed only after the write, so that the read alone meets the failure.
    world.files.Fail(c.failing);
    EXPECT_NE(ErrorOf([&] { ReadAt(world.platform, path); }).find(c.error), std::string::npos)
        << c.error;
  }
}

TEST(ProtectedFiles, FailedWriteLeavesTheOldDocumentAndNoPendingFile) {
  struct Case {
    FileOperation failing;
    const char* error;
  };
  // Each names the system's reason (an armed failure reads as a full disk).
  const std::string full = std::make_error_code(std::errc::no_space_on_device).message();
  // These strings must outlive the table below, because each Case keeps just the pointer from
  // c_str().
  const std::string saveFailed = "Could not save protected settings: " + full;
  const std::string commitFailed = "Could not commit protected settings: " + full;
  // The text tells how far the write got: failing to create the pending file is a failed save,
  // while a failed write, flush or replacing move after that is a failed commit.
  for (const Case& c : {Case{FileOperation::CreateNewFile, saveFailed.c_str()},
                        Case{FileOperation::Write, commitFailed.c_str()},
                        Case{FileOperation::Flush, commitFailed.c_str()},
                        Case{FileOperation::MoveReplace, commitFailed.c_str()}}) {
    HostWorld world;
    const auto path = world.DataFolder() / "preferences.dpapi";
    WriteAt(world.platform, path, "old");
    world.files.Fail(c.failing);
    EXPECT_NE(ErrorOf([&] { WriteAt(world.platform, path, "new"); }).find(c.error),
              std::string::npos)
        << c.error;
    world.files.Heal(c.failing);
    EXPECT_EQ(ReadAt(world.platform, path), "old");
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".pending-4242"));
  }

  HostWorld world;
  world.dataProtection.Protect("", "");  // key in place, then made unusable
  ::chmod(world.dataProtection.KeyFile().c_str(), 0644);
  // Mode 0644 lets group and others read the key file. A key so exposed is refused, and the write
  // reports that as a failure to protect.
  EXPECT_EQ(ErrorOf([&] { WriteAt(world.platform, world.DataFolder() / "p.dpapi", "x"); }),
            "Could not protect settings");
}

TEST(ProtectedFiles, LeftoverPendingFileAndLinksAreNeverUsed) {
  HostWorld world;
  const auto path = world.DataFolder() / "preferences.dpapi";
  // The leftover sits at the very name the next write needs for its new file, so it has to be
  // cleared first or saving would be blocked for good.
  WriteAll(path.string() + ".pending-4242", "left by a process that died");
  WriteAt(world.platform, path, "doc");
  EXPECT_EQ(ReadAt(world.platform, path), "doc");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".pending-4242"));

  // A link planted at the pending name or at the target is replaced, never written through.
  const auto elsewhere = world.temp / "elsewhere";
  WriteAll(elsewhere, "untouched");
  std::filesystem::create_symlink(elsewhere, path.string() + ".pending-4242");
  WriteAt(world.platform, path, "doc2");
  EXPECT_EQ(ReadAll(elsewhere), "untouched");

  const auto linked = world.DataFolder() / "linked.dpapi";
  WriteAt(world.platform, world.temp / "real.dpapi", "real");
  std::filesystem::create_symlink(world.temp / "real.dpapi", linked);
  // Links are treated differently by the two directions. A read refuses the link, while a write
  // moves a finished file over its name, so the link disappears and its target keeps "real".
  EXPECT_EQ(ErrorOf([&] { ReadAt(world.platform, linked); }), "Could not read protected settings");
  WriteAt(world.platform, linked, "replaced");
  EXPECT_EQ(ReadAt(world.platform, world.temp / "real.dpapi"), "real");
  EXPECT_EQ(ReadAt(world.platform, linked), "replaced");
}

TEST(DataFolder, CreatedOwnerOnlyOrFallsBackToThePrivateTemporaryFolder) {
  HostWorld world;
  EXPECT_EQ(OpenDataFolder(world.platform)->Path(), world.DataFolder());
  struct stat st {};
  // lstat looks at the entry itself, so a link to a folder with the right mode could not pass.
  ASSERT_EQ(::lstat(world.DataFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The data folder replaced by a link: refused, not followed.
  std::filesystem::remove(world.DataFolder());
  std::filesystem::create_directories(world.temp / "decoy");
  std::filesystem::create_directory_symlink(world.temp / "decoy", world.DataFolder());
  EXPECT_EQ(ErrorOf([&] { OpenDataFolder(world.platform); }),
            world.DataFolder().string() + ": it is a link");

  // The link from the step above still stands. It led to an error and not to the fallback, which
  // is used once the usual location cannot be looked up.
  world.shellFolders.localAppData.reset();
  const auto fallback = world.temp / "tmp" / "Veltrix";
  const auto held = OpenDataFolder(world.platform);
  EXPECT_EQ(held->Path(), fallback);
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "made owner-only like the usual one";
  WriteProtectedFile(world.platform, *held, "preferences.dpapi", "doc");
  EXPECT_EQ(ReadAt(world.platform, fallback / "preferences.dpapi"), "doc");

  world.shellFolders.temp.reset();
  EXPECT_NE(ErrorOf([&] { OpenDataFolder(world.platform); }).find("could be looked up"),
            std::string::npos);
}

// A writer killed at random moments leaves the old or a new document, whole.
TEST(ProtectedFiles, KilledWriterLeavesAWholeDocument) {
  HostWorld world;
  const auto path = world.DataFolder() / "preferences.dpapi";
  // A version can be rebuilt from its number alone: 1000 gives the fill letter 'a' + 1000 % 26 =
  // 'a' + 12, an 'm'. The 256 KiB body gives the kill time to land inside a write.
  auto document = [](int version) {
    return "version " + std::to_string(version) + "\n" +
           std::string(256 * 1024, static_cast<char>('a' + version % 26));
  };
  // Takes the digits between offset 8, the length of "version ", and the line end, rebuilds that
  // version and compares all of it. A cut body, or one mixed from two versions, fails even if its
  // header is intact.
  auto isDocument = [&](const std::string& text) {
    const auto end = text.find('\n');
    if (text.rfind("version ", 0) != 0 || end == std::string::npos) return false;
    return text == document(std::stoi(text.substr(8, end - 8)));
  };
  WriteAt(world.platform, path, document(0));

  // The fixed seed repeats the delays from run to run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(12345);
  for (int round = 1; round <= 12; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      // The loop has no end of its own, so the child cannot run on into the parent's part of the
      // test. _exit likewise skips the destructors of the world copied by fork.
      for (int i = 0;; ++i) {
        WriteAt(world.platform, path, document(round * 1000 + i));
        // Sent once, after the first complete write, so the kill falls among writes that replace a
        // document of this round.
        if (i == 0 && ::write(ready[1], "r", 1) != 1) ::_exit(1);
      }
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    ASSERT_EQ(::poll(&wait, 1, 10'000), 1) << "the writer never wrote";
    ::close(ready[0]);
    // A random moment into the writing, not a wait for anything.
    ::usleep(std::uniform_int_distribution<int>(0, 20'000)(random));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    // The child has been reaped, so nothing writes during this read. A missing file would read as
    // nullopt and fail the round too.
    std::optional<std::string> text;
    ASSERT_NO_THROW(text = ReadAt(world.platform, path)) << "round " << round;
    ASSERT_TRUE(text && isDocument(*text)) << "round " << round;
  }
}

}  // namespace
}  // namespace vx::host
