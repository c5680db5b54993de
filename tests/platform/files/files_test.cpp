/*
 * Exercises the Linux file system layer on real folders under a temporary one. A folder is first
 * made or checked and then held, and logs, listings and removals go through the held object by
 * bare name, so a path swapped later does not lead them elsewhere. Calls that return an error code
 * are true on failure; folder results carry either a folder or a refusal with the path it
 * concerns. FakeFileSystem wraps the real one to make a chosen step fail. Checks that need another
 * user's files run only as root.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/fake_file_system.h"
#include "platform/files/linux_file_system.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::ReadAll;
using test::TempFolder;
using test::WriteAll;

// Reads the entry itself, so a link gives its own mode and not its target's. A missing path gives
// 0, as the structure starts zeroed.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(LinuxFileSystem, PrivateDirectoryIsCreatedOwnerOnlyAndChecked) {
  TempFolder temp;
  LinuxFileSystem files;

  const auto nested = temp / "a" / "b" / "c";
  ASSERT_FALSE(files.EnsurePrivateDirectory(nested));
  // The folders made on the way are as private as the last one.
  EXPECT_EQ(ModeOf(temp / "a"), 0700u);
  EXPECT_EQ(ModeOf(nested), 0700u);

  // Ours but too open: tightened.
  std::filesystem::create_directory(temp / "open");
  ::chmod((temp / "open").c_str(), 0755);
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "open"));
  EXPECT_EQ(ModeOf(temp / "open"), 0700u);

  // A link to a private folder is still refused, and the folder behind it left alone; so is a
  // folder behind a link further up: nothing is made or tightened there.
  std::filesystem::create_directory_symlink(nested, temp / "link");
  // The folder behind the link is already 0700, so only the link can be the reason.
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "link"));
  ::chmod(nested.c_str(), 0755);
  // The folder behind the link was just opened to 0755, so any tightening through the link would
  // show. The result names the link as the place of the refusal, not the full path asked for.
  const HeldFolderResult above = files.HoldPrivateDirectory(temp / "link" / "logs");
  EXPECT_EQ(above.refusal, FolderRefusal::Link);
  EXPECT_EQ(above.at, temp / "link");
  EXPECT_FALSE(std::filesystem::exists(nested / "logs"));
  EXPECT_EQ(ModeOf(nested), 0755u);

  // Giving a folder to another user needs root; other users skip this part.
  if (::geteuid() == 0) {
    std::filesystem::create_directory(temp / "foreign");
    ASSERT_EQ(::chown((temp / "foreign").c_str(), 12345, 12345), 0);
    EXPECT_EQ(files.HoldPrivateDirectory(temp / "foreign").refusal, FolderRefusal::NotOurs);
  }
}

// Inside a folder of the user's own the folder is made and held, and the folder around it is left
// as it was; a missing one is made, as the user would. Inside another user's nothing is made.
TEST(LinuxFileSystem, AFolderIsMadeOnlyInsideOneOfTheUsersOwn) {
  TempFolder temp;
  LinuxFileSystem files;
  std::filesystem::create_directory(temp / "open");
  ::chmod((temp / "open").c_str(), 0755);
  const HeldFolderResult inside = files.HoldPrivateDirectoryInUsersFolder(temp / "open", "Veltrix");
  ASSERT_TRUE(inside.folder);
  EXPECT_EQ(ModeOf(temp / "open" / "Veltrix"), 0700u);
  EXPECT_EQ(ModeOf(temp / "open"), 0755u) << "the folder around it is not changed";
  // Neither part of this path exists yet, so both are made before the folder inside.
  EXPECT_TRUE(files.HoldPrivateDirectoryInUsersFolder(temp / "missing" / "local", "Veltrix").folder);

  // The user's folder behind a link of theirs, or below one: made where the link leads. The folder
  // made inside is never a link.
  std::filesystem::create_directories(temp / "disk" / "share");
  std::filesystem::create_directory_symlink(temp / "disk" / "share", temp / "share-link");
  std::filesystem::create_directory_symlink(temp / "disk", temp / "disk-link");
  // The first base is a link itself, the second has one further up; both lead to disk/share.
  for (const std::filesystem::path& base : {temp / "share-link", temp / "disk-link" / "share"}) {
    SCOPED_TRACE(base.string());
    // Lets the second round make the folder anew instead of finding the first round's. In the
    // first round there is nothing to remove, which is no error.
    std::filesystem::remove(temp / "disk" / "share" / "Veltrix");
    const HeldFolderResult held = files.HoldPrivateDirectoryInUsersFolder(base, "Veltrix");
    ASSERT_TRUE(held.folder) << held.error.message();
    EXPECT_EQ(ModeOf(temp / "disk" / "share" / "Veltrix"), 0700u);
    // The held path may still be spelled through the link, so both sides are resolved before they
    // are compared.
    EXPECT_EQ(std::filesystem::canonical(held.folder->Path()),
              std::filesystem::canonical(temp / "disk" / "share" / "Veltrix"));
  }
  std::filesystem::create_directory(temp / "elsewhere");
  std::filesystem::remove(temp / "disk" / "share" / "Veltrix");
  // The same base was accepted a moment ago; now the entry inside it is a link, and that is
  // refused.
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "disk" / "share" / "Veltrix");
  EXPECT_EQ(files.HoldPrivateDirectoryInUsersFolder(temp / "share-link", "Veltrix").refusal,
            FolderRefusal::Link);

  if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to make";
  // Open to everyone, so a refusal comes from the owner and not from missing permissions.
  std::filesystem::create_directory(temp / "foreign");
  ::chmod((temp / "foreign").c_str(), 0777);
  ASSERT_EQ(::chown((temp / "foreign").c_str(), 12345, 12345), 0);
  // A link that leads to another user's folder is not the user's own layout: refused on the way.
  std::filesystem::create_directory_symlink(temp / "foreign", temp / "foreign-link");
  // The same folder is refused for different reasons: named directly for its owner, reached
  // through a link for the link.
  for (const auto& [base, refusal] : {std::pair{temp / "foreign", FolderRefusal::NotUsersOwn},
                                      std::pair{temp / "foreign-link", FolderRefusal::Link}}) {
    SCOPED_TRACE(base.string());
    const HeldFolderResult refused = files.HoldPrivateDirectoryInUsersFolder(base, "Veltrix");
    EXPECT_EQ(refused.refusal, refusal);
    EXPECT_FALSE(std::filesystem::exists(temp / "foreign" / "Veltrix"));
    EXPECT_EQ(ModeOf(temp / "foreign"), 0777u);
  }
  EXPECT_EQ(files.HoldPrivateDirectoryInUsersFolder(temp / "foreign", "Veltrix").at,
            temp / "foreign");
}

TEST(LinuxFileSystem, ReadsAndWritesNeverGoThroughLinks) {
  TempFolder temp;
  LinuxFileSystem files;
  WriteAll(temp / "real", "secret");
  std::filesystem::create_symlink(temp / "real", temp / "link");

  EXPECT_EQ(files.ReadRegularFile(temp / "real", 100), "secret");
  // The text has 6 bytes: over a limit of 5 the read gives nothing, not the first 5 bytes.
  EXPECT_EQ(files.ReadRegularFile(temp / "real", 5), std::nullopt);
  EXPECT_EQ(files.ReadRegularFile(temp / "link", 100), std::nullopt);
  EXPECT_EQ(files.Query(temp / "link"), PathKind::Symlink);
  // A missing parent counts as missing too, not as an error.
  EXPECT_EQ(files.Query(temp / "missing" / "deeper"), PathKind::Missing);

  // A link sitting at a new file's name is replaced, never written through.
  auto file = files.CreateNewFile(temp / "link");
  ASSERT_TRUE(file);
  // The calls run in this order and stop at the first failure, so a failed write is never followed
  // by a flush.
  ASSERT_TRUE(file->Write("fresh") && file->Flush() && file->Close());
  EXPECT_EQ(ReadAll(temp / "real"), "secret");
  EXPECT_EQ(files.Query(temp / "link"), PathKind::RegularFile);
  EXPECT_EQ(ModeOf(temp / "link"), 0600u);

  // An older file of the name is replaced.
  auto again = files.CreateNewFile(temp / "link");
  ASSERT_TRUE(again && again->Write("x") && again->Close());
  EXPECT_EQ(ReadAll(temp / "link"), "x");
}

// Each step of the replacement fails once. Until the temporary file exists the status is
// CreateFailed; from then on it is CommitFailed, and the temporary file must be gone again. As the
// move comes last, the target keeps its old text in each case.
TEST(ReplaceFileAtomically, EveryFailedStepLeavesTheTargetAsItWas) {
  struct Case {
    FileOperation failing;
    ReplaceStatus expected;
  };
  for (const Case& c : {Case{FileOperation::CreateNewFile, ReplaceStatus::CreateFailed},
                        Case{FileOperation::Write, ReplaceStatus::CommitFailed},
                        Case{FileOperation::Flush, ReplaceStatus::CommitFailed},
                        Case{FileOperation::MoveReplace, ReplaceStatus::CommitFailed}}) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    TempFolder temp;
    LinuxFileSystem real;
    FakeFileSystem files(real);
    WriteAll(temp / "target", "old");
    files.Fail(c.failing);
    EXPECT_EQ(ReplaceFileAtomically(files, temp / "target", temp / "target.tmp", "new"),
              c.expected);
    EXPECT_EQ(ReadAll(temp / "target"), "old");
    EXPECT_FALSE(std::filesystem::exists(temp / "target.tmp"));
  }
  // Here there is no target beforehand, so the same call also serves for the first write.
  TempFolder temp;
  LinuxFileSystem real;
  EXPECT_EQ(ReplaceFileAtomically(real, temp / "target", temp / "target.tmp", "new"),
            ReplaceStatus::Replaced);
  EXPECT_EQ(ReadAll(temp / "target"), "new");
  EXPECT_FALSE(std::filesystem::exists(temp / "target.tmp"));
}

TEST(LinuxFileSystem, LogFilesAreNewTextModeFiles) {
  TempFolder temp;
  LinuxFileSystem files;
  const auto folder = files.HoldPrivateDirectory(temp.path()).folder;
  ASSERT_TRUE(folder);
  auto opened = folder->CreateLogFile("a.log");
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);
  // Each line feed is written as CR LF, on Linux too: these 8 bytes become 10 in the file.
  opened.file->Write("one\ntwo\n");
  // Written at once: readable while the log is still open.
  EXPECT_EQ(ReadAll(temp / "a.log"), "one\r\ntwo\r\n");

  auto second = folder->CreateLogFile("a.log");
  // Unlike CreateNewFile, which replaces an older file of the name, a log is never made over an
  // existing one.
  EXPECT_EQ(second.status, LogOpenStatus::AlreadyExists);
  EXPECT_EQ(ReadAll(temp / "a.log"), "one\r\ntwo\r\n");
  // The name must be a single entry of the held folder; one that leads out of it is not opened.
  EXPECT_EQ(folder->CreateLogFile("../b.log").status, LogOpenStatus::Failed);
}

// Everything below a held folder stays in the folder that was checked, wherever its path leads now.
TEST(LinuxFileSystem, AHeldFolderIsNeverLeftThroughALinkPutInItsPlace) {
  TempFolder temp;
  LinuxFileSystem files;
  // This tree has the same names as the held one, so an operation that went by path would find
  // real files here and change them.
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "elsewhere" / "logs"));
  const auto data = files.HoldPrivateDirectory(temp / "data").folder;
  ASSERT_TRUE(data);
  const auto logs = data->HoldPrivateFolder("logs").folder;
  ASSERT_TRUE(logs);
  WriteAll(temp / "elsewhere" / "logs" / "old.log", "not ours");
  WriteAll(temp / "elsewhere" / "config.json", "not ours");
  ::chmod((temp / "elsewhere" / "logs").c_str(), 0755);

  // Both checked, then both put aside with a link in their place.
  std::filesystem::rename(temp / "data", temp / "moved");
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "data");
  // Through the old path this log would land in elsewhere; it is found under moved/logs below, the
  // folder that was held.
  EXPECT_EQ(logs->CreateLogFile("a.log").status, LogOpenStatus::Opened);
  EXPECT_FALSE(logs->RemoveFile("old.log"));
  EXPECT_FALSE(data->Remove("config.json"));
  // The held folder has no config.json of its own; the one in elsewhere would be seen only through
  // the link.
  EXPECT_EQ(data->Query("config.json"), PathKind::Missing);
  EXPECT_TRUE(data->HoldPrivateFolder("logs").folder) << "the checked folder's own logs";
  EXPECT_TRUE(std::filesystem::exists(temp / "moved" / "logs" / "a.log"));
  EXPECT_EQ(ReadAll(temp / "elsewhere" / "logs" / "old.log"), "not ours");
  EXPECT_EQ(ReadAll(temp / "elsewhere" / "config.json"), "not ours");
  EXPECT_EQ(ModeOf(temp / "elsewhere" / "logs"), 0755u);
  // A new hold starts from the path again, and so it meets the link.
  EXPECT_EQ(files.HoldPrivateDirectory(temp / "data" / "logs").refusal, FolderRefusal::Link);

  // An entry that is a link is refused as a folder and read or removed as the link only.
  std::filesystem::create_directory_symlink(temp / "elsewhere" / "logs", temp / "moved" / "sub");
  EXPECT_EQ(data->HoldPrivateFolder("sub").refusal, FolderRefusal::Link);
  EXPECT_EQ(data->Query("sub"), PathKind::Symlink);
  // Remove takes away a link as an entry, whereas RemoveFile refuses anything but a regular file.
  EXPECT_TRUE(data->Remove("sub"));
  EXPECT_EQ(ReadAll(temp / "elsewhere" / "logs" / "old.log"), "not ours");
}

// The file size limit refuses a write as a full disk does: part of the text reaches the file,
// then the system says no.
TEST(LinuxFileSystem, ALogWriteTheSystemRefusesIsReportedWithItsReason) {
  TempFolder temp;
  LinuxFileSystem files;
  // The held folder is a temporary that ends with this statement; the open log goes on working
  // without it.
  auto opened = files.HoldPrivateDirectory(temp.path()).folder->CreateLogFile("a.log");
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. Ignored, it leaves the write to fail with EFBIG, which
  // can be checked.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again without privileges. Of the 8 bytes
  // the first line takes 5 with its CR LF, which leaves 3: just "two" of the second write.
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The results are only kept here and checked once the limit is back, since it holds for every
  // file the process writes, test reports included.
  const std::error_code fits = opened.file->Write("one\n");
  const std::error_code refused = opened.file->Write("two\nthree\n");
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_FALSE(fits);
  EXPECT_EQ(refused, std::errc::file_too_large);
  EXPECT_EQ(ReadAll(temp / "a.log"), "one\r\ntwo");
}

TEST(LinuxFileSystem, RemovesOnlyARegularFileDirectlyInTheFolder) {
  TempFolder temp;
  LinuxFileSystem files;
  WriteAll(temp / "elsewhere" / "target", "keep");
  WriteAll(temp / "logs" / "file", "x");
  WriteAll(temp / "logs" / "sub" / "inner", "keep");
  std::filesystem::create_symlink(temp / "elsewhere" / "target", temp / "logs" / "file-link");
  const auto logs = files.HoldPrivateDirectory(temp / "logs").folder;
  ASSERT_TRUE(logs);
  struct Case {
    std::string name;
    bool removed;
  };
  // The regular file is the only one to go. A folder, a link, a path with a separator, the parent
  // and a missing name are all refused.
  const Case cases[] = {
      {"sub", false}, {"file-link", false}, {"sub/inner", false},
      {"..", false},  {"missing", false},   {"file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logs->RemoveFile(c.name), c.removed);
    // The status is the entry's own, so a link still counts as present. Only the missing name and
    // the removed file may be absent.
    EXPECT_EQ(std::filesystem::symlink_status(temp / "logs" / c.name).type() ==
                  std::filesystem::file_type::not_found,
              c.removed || c.name == "missing");
  }
  EXPECT_EQ(ReadAll(temp / "elsewhere" / "target"), "keep");
  EXPECT_EQ(ReadAll(temp / "logs" / "sub" / "inner"), "keep");
}

TEST(LinuxFileSystem, ListsEntriesWithTheirKindAndWriteTime) {
  TempFolder temp;
  LinuxFileSystem files;
  WriteAll(temp / "file", "x");
  std::filesystem::create_directory(temp / "dir");
  const auto folder = files.HoldPrivateDirectory(temp.path()).folder;
  ASSERT_TRUE(folder);
  // A held directory descriptor keeps its read position, so a second listing would come back empty
  // if it did not start over.
  for (int twice = 0; twice < 2; ++twice) {
    auto entries = folder->List();
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 2u) << "each listing from the start";
    for (const auto& entry : *entries) {
      EXPECT_EQ(entry.isRegularFile, entry.name == "file");
      EXPECT_TRUE(entry.lastWriteTime);
    }
  }
}

}  // namespace
}  // namespace vx::platform
