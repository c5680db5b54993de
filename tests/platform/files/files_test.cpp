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
  EXPECT_EQ(ModeOf(temp / "a"), 0700u);
  EXPECT_EQ(ModeOf(nested), 0700u);

  // Ours but too open: tightened.
  std::filesystem::create_directory(temp / "open");
  ::chmod((temp / "open").c_str(), 0755);
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "open"));
  EXPECT_EQ(ModeOf(temp / "open"), 0700u);

  // A link to a private folder is still refused, and the folder behind it left alone.
  std::filesystem::create_directory_symlink(nested, temp / "link");
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "link"));

  if (::geteuid() == 0) {
    std::filesystem::create_directory(temp / "foreign");
    ASSERT_EQ(::chown((temp / "foreign").c_str(), 12345, 12345), 0);
    EXPECT_EQ(files.EnsurePrivateDirectory(temp / "foreign"),
              std::make_error_code(std::errc::permission_denied));
  }
}

TEST(LinuxFileSystem, ReadsAndWritesNeverGoThroughLinks) {
  TempFolder temp;
  LinuxFileSystem files;
  WriteAll(temp / "real", "secret");
  std::filesystem::create_symlink(temp / "real", temp / "link");

  EXPECT_EQ(files.ReadRegularFile(temp / "real", 100), "secret");
  EXPECT_EQ(files.ReadRegularFile(temp / "real", 5), std::nullopt);
  EXPECT_EQ(files.ReadRegularFile(temp / "link", 100), std::nullopt);
  EXPECT_EQ(files.Query(temp / "link"), PathKind::Symlink);
  EXPECT_EQ(files.Query(temp / "missing" / "deeper"), PathKind::Missing);

  // A link sitting at a new file's name is replaced, never written through.
  auto file = files.CreateNewFile(temp / "link");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("fresh") && file->Flush() && file->Close());
  EXPECT_EQ(ReadAll(temp / "real"), "secret");
  EXPECT_EQ(files.Query(temp / "link"), PathKind::RegularFile);
  EXPECT_EQ(ModeOf(temp / "link"), 0600u);

  // An older file of the name is replaced.
  auto again = files.CreateNewFile(temp / "link");
  ASSERT_TRUE(again && again->Write("x") && again->Close());
  EXPECT_EQ(ReadAll(temp / "link"), "x");
}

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
  auto opened = files.CreateLogFile(temp / "a.log");
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);
  opened.file->Write("one\ntwo\n");
  // Written at once: readable while the log is still open.
  EXPECT_EQ(ReadAll(temp / "a.log"), "one\r\ntwo\r\n");

  auto second = files.CreateLogFile(temp / "a.log");
  EXPECT_EQ(second.status, LogOpenStatus::AlreadyExists);
  EXPECT_EQ(ReadAll(temp / "a.log"), "one\r\ntwo\r\n");
}

TEST(LinuxFileSystem, ALogIsNeverCreatedThroughALinkedFolder) {
  TempFolder temp;
  LinuxFileSystem files;
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "elsewhere"));
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "data" / "logs"));
  // Checked as a private folder, then replaced by a link before the log is made.
  std::filesystem::rename(temp / "data" / "logs", temp / "data" / "moved");
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "data" / "logs");
  EXPECT_EQ(files.CreateLogFile(temp / "data" / "logs" / "a.log").status, LogOpenStatus::Failed);
  EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
  EXPECT_TRUE(std::filesystem::is_empty(temp / "data" / "moved"));

  // A link further up the path is part of where the folder lies, as any path may be.
  std::filesystem::create_directory_symlink(temp / "data", temp / "data-link");
  EXPECT_EQ(files.CreateLogFile(temp / "data-link" / "moved" / "a.log").status,
            LogOpenStatus::Opened);
  EXPECT_TRUE(std::filesystem::exists(temp / "data" / "moved" / "a.log"));
}

// The file size limit refuses a write as a full disk does: part of the text reaches the file,
// then the system says no.
TEST(LinuxFileSystem, ALogWriteTheSystemRefusesIsReportedWithItsReason) {
  TempFolder temp;
  LinuxFileSystem files;
  auto opened = files.CreateLogFile(temp / "a.log");
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit small = before;
  small.rlim_cur = 8;
  ::setrlimit(RLIMIT_FSIZE, &small);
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
  std::filesystem::create_directory_symlink(temp / "elsewhere", temp / "logs-link");
  struct Case {
    std::filesystem::path folder;
    std::string name;
    bool removed;
  };
  const Case cases[] = {
      {temp / "logs", "sub", false},
      {temp / "logs", "file-link", false},
      {temp / "logs", "sub/inner", false},
      {temp / "logs", "..", false},
      {temp / "logs", "missing", false},
      {temp / "logs-link", "target", false},
      {temp / "logs", "file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.filename().string() + "/" + c.name);
    EXPECT_EQ(files.RemoveFileIn(c.folder, c.name), c.removed);
    EXPECT_EQ(std::filesystem::symlink_status(c.folder / c.name).type() ==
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
  auto entries = files.ListDirectory(temp.path());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  for (const auto& entry : *entries) {
    EXPECT_EQ(entry.isRegularFile, entry.name == "file");
    EXPECT_TRUE(entry.lastWriteTime);
  }
  EXPECT_FALSE(files.ListDirectory(temp / "missing"));
}

}  // namespace
}  // namespace vx::platform
