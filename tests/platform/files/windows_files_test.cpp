// The Win32 file services against the real calls (under Wine in CI).

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "platform/files/windows_file_system.h"
#include "platform/win32api/private_security.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"
#include "tests/support/temp_folder.h"
#include "tests/support/win32/folder_link.h"
#include "tests/support/wine.h"

namespace vx::platform {
namespace {

using test::TempFolder;

// A folder path well past 260 characters.
std::filesystem::path DeepFolder(const std::filesystem::path& base) {
  std::filesystem::path folder = base;
  while (folder.wstring().size() < 320) folder /= std::string(60, 'd');
  return folder;
}

// The entries of the object's DACL as SID texts; empty when it cannot be read.
std::optional<std::vector<std::wstring>> AllowedSids(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = LongPath(path);
  if (::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<std::wstring> sids;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    wchar_t* text = nullptr;
    if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        ::ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      sids.emplace_back(text);
      ::LocalFree(text);
    } else {
      sids.emplace_back(L"(other entry)");
    }
  }
  ::LocalFree(descriptor);
  return sids;
}

// This user alone may enter. Windows keeps the owner-only DACL as SetSecurityInfo wrote it; Wine
// derives one from the file's Unix mode and adds SYSTEM, so there only "nobody else but the
// system" can be seen.
void ExpectOnlyThisUser(const std::filesystem::path& path) {
  auto sids = AllowedSids(path);
  ASSERT_TRUE(sids);
  const std::wstring user = *CurrentUserSidText();
  if (!test::UnderWine()) {
    EXPECT_EQ(*sids, std::vector<std::wstring>{user});
    return;
  }
  EXPECT_NE(std::find(sids->begin(), sids->end(), user), sids->end());
  for (const auto& sid : *sids) {
    EXPECT_TRUE(sid == user || sid == L"S-1-5-18") << "also allowed: " << WideToUtf8(sid);
  }
}

TEST(WindowsFiles, PrivateFoldersAreMadeOwnerOnlyAtAnyDepth) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto folder = DeepFolder(temp.path() / "data");
  ASSERT_FALSE(files.EnsurePrivateDirectory(folder)) << "past MAX_PATH through the long form";
  EXPECT_EQ(files.Query(folder), PathKind::Directory);
  EXPECT_FALSE(files.EnsurePrivateDirectory(folder)) << "an existing private folder is fine";

  ExpectOnlyThisUser(folder);

  test::WriteAll(temp / "plain", "x");
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "plain")) << "a file is no folder";
}

TEST(WindowsFiles, LinksAreNeverFollowed) {
  TempFolder temp;
  WindowsFileSystem files;
  test::WriteAll(temp / "secret.txt", "outside");
  std::filesystem::create_directories(temp / "elsewhere");
  const std::wstring fileLink = LongPath(temp / "file-link");
  const std::wstring folderLink = LongPath(temp / "folder-link");
  if (!::CreateSymbolicLinkW(fileLink.c_str(), (temp / "secret.txt").wstring().c_str(), 0) ||
      !::CreateSymbolicLinkW(folderLink.c_str(), (temp / "elsewhere").wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    GTEST_SKIP() << "CreateSymbolicLinkW is refused here (error " << ::GetLastError() << ")";
  }
  if (::GetFileAttributesW(fileLink.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "CreateSymbolicLinkW reports success but made no link (Wine's stub)";
  }
  EXPECT_EQ(files.Query(temp / "file-link"), PathKind::Symlink);
  EXPECT_EQ(files.ReadRegularFile(temp / "file-link", 100), std::nullopt);
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "folder-link")) << "a linked folder is refused";

  auto file = files.CreateNewFile(temp / "file-link");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("mine") && file->Flush() && file->Close());
  EXPECT_EQ(test::ReadAll(temp / "secret.txt"), "outside") << "the link was replaced, not written";
  EXPECT_EQ(files.Query(temp / "file-link"), PathKind::RegularFile);
}

TEST(WindowsFiles, ALogIsNeverCreatedThroughALinkedFolder) {
  TempFolder temp;
  WindowsFileSystem files;
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "elsewhere"));
  ASSERT_FALSE(files.EnsurePrivateDirectory(temp / "data" / "logs"));
  // Checked as a private folder, then replaced by a link before the log is made.
  std::filesystem::rename(temp / "data" / "logs", temp / "data" / "moved");
  if (const std::string failed = test::MakeFolderLink(temp / "data" / "logs", temp / "elsewhere");
      !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  EXPECT_EQ(files.Query(temp / "data" / "logs"), PathKind::Symlink);
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "data" / "logs")) << "a linked folder is refused";
  EXPECT_EQ(files.CreateLogFile(temp / "data" / "logs" / "a.log").status, LogOpenStatus::Failed);
  EXPECT_TRUE(std::filesystem::is_empty(temp / "elsewhere"));
  EXPECT_TRUE(std::filesystem::is_empty(temp / "data" / "moved"));
}

TEST(WindowsFiles, AtomicReplaceCommitsOrLeavesTheTargetAlone) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto folder = DeepFolder(temp.path());
  ASSERT_FALSE(files.EnsurePrivateDirectory(folder));
  const auto target = folder / "preferences.dpapi";
  const auto temporary = folder / "preferences.dpapi.tmp";

  EXPECT_EQ(ReplaceFileAtomically(files, target, temporary, "first"), ReplaceStatus::Replaced);
  EXPECT_EQ(ReplaceFileAtomically(files, target, temporary, "second"), ReplaceStatus::Replaced);
  EXPECT_EQ(files.ReadRegularFile(target, 100), "second");
  EXPECT_EQ(files.Query(temporary), PathKind::Missing);
  EXPECT_EQ(files.FileSize(target), 6u);
  EXPECT_EQ(files.ReadRegularFile(target, 5), std::nullopt) << "larger than allowed";
  ExpectOnlyThisUser(target);

  // A folder in the way of the move: the commit fails, the temporary file goes.
  std::filesystem::create_directories(folder / "blocked");
  EXPECT_EQ(ReplaceFileAtomically(files, folder / "blocked", temporary, "x"),
            ReplaceStatus::CommitFailed);
  EXPECT_EQ(files.Query(temporary), PathKind::Missing);
  EXPECT_EQ(ReplaceFileAtomically(files, target, folder / "no-folder" / "t", "x"),
            ReplaceStatus::CreateFailed);
  EXPECT_EQ(files.ReadRegularFile(target, 100), "second");
}

TEST(WindowsFiles, LogsAreNewFilesWithCrLfLines) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto log = temp / "session.log";
  LogOpenResult opened = files.CreateLogFile(log);
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);
  opened.file->Write("one\ntwo\n");
  EXPECT_EQ(test::ReadAll(log), "one\r\ntwo\r\n") << "each write reaches the file at once";
  EXPECT_EQ(files.CreateLogFile(log).status, LogOpenStatus::AlreadyExists);
  opened.file.reset();
  EXPECT_EQ(test::ReadAll(log), "one\r\ntwo\r\n");
  EXPECT_EQ(files.CreateLogFile(temp / "missing" / "x.log").status, LogOpenStatus::Failed);
}

TEST(WindowsFiles, ListsAndRemoves) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto folder = DeepFolder(temp.path());
  ASSERT_FALSE(files.EnsurePrivateDirectory(folder / "sub"));
  ASSERT_EQ(ReplaceFileAtomically(files, folder / "a.log", folder / "a.tmp", "a"),
            ReplaceStatus::Replaced);
  const auto before = std::chrono::system_clock::now();

  auto entries = files.ListDirectory(folder);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ((*entries)[0].name, "a.log");
  EXPECT_TRUE((*entries)[0].isRegularFile);
  EXPECT_EQ((*entries)[1].name, "sub");
  EXPECT_FALSE((*entries)[1].isRegularFile);
  const auto written = std::chrono::nanoseconds(*(*entries)[0].lastWriteTime);
  EXPECT_LT(std::chrono::abs(before.time_since_epoch() - written), std::chrono::minutes(5))
      << "times are counted from 1970";

  EXPECT_EQ(files.ListDirectory(folder / "missing"), std::nullopt);
  EXPECT_TRUE(files.Remove(folder / "a.log"));
  EXPECT_TRUE(files.Remove(folder / "sub"));
  EXPECT_FALSE(files.Remove(folder / "sub"));
  EXPECT_EQ(files.ListDirectory(folder)->size(), 0u);
}

}  // namespace
}  // namespace vx::platform
