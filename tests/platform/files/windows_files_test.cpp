// The Win32 file services against the real calls (under Wine in CI).

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "bounded_input/bounded_file.h"
#include "platform/files/windows_file_system.h"
#include "platform/win32api/private_security.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tests/support/win32/folder_link.h"
#include "tests/support/wine.h"

namespace vx::platform {
namespace {

using test::TempFolder;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
  const HeldFolderResult deep = files.HoldPrivateDirectory(folder);
  ASSERT_TRUE(deep.folder) << "past MAX_PATH through the long form: "
                           << static_cast<int>(deep.refusal) << " " << deep.error.message()
                           << " at " << deep.at.string();
  EXPECT_EQ(files.Query(folder), PathKind::Directory);
  EXPECT_FALSE(files.EnsurePrivateDirectory(folder)) << "an existing private folder is fine";

  ExpectOnlyThisUser(folder);

  test::WriteAll(temp / "plain", "x");
  EXPECT_TRUE(files.EnsurePrivateDirectory(temp / "plain")) << "a file is no folder";
}

// The object's DACL with its protection, in SDDL; empty when it cannot be read.
std::wstring DaclText(const std::filesystem::path& path) {
  const std::wstring name = LongPath(path);
  DWORD size = 0;
  ::GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  wchar_t* text = nullptr;
  if (size == 0 ||
      !::GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), size, &size) ||
      !::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          buffer.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

// Tightening a folder the user controls reaches the folder alone: what lies below, a hard link to
// a file elsewhere among it, keeps the access it had, whether the folder was loose or tight.
TEST(WindowsFiles, TighteningAFolderLeavesWhatLiesBelowAlone) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto data = temp / "data";
  std::filesystem::create_directories(data / "sub");
  test::WriteAll(data / "own.txt", "x");
  test::WriteAll(temp / "foreign.txt", "y");
  // Unprotected, so an inheritable entry from above would be merged in.
  const std::wstring sddl = L"D:(A;;FR;;;WD)(A;;FA;;;" + *CurrentUserSidText() + L")";
  PSECURITY_DESCRIPTOR own = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &own, nullptr));
  for (const auto& path : {data / "own.txt", data / "sub", temp / "foreign.txt"}) {
    ASSERT_TRUE(::SetFileSecurityW(LongPath(path).c_str(), DACL_SECURITY_INFORMATION, own))
        << path;
  }
  ::LocalFree(own);
  ASSERT_TRUE(::CreateHardLinkW(LongPath(data / "link.txt").c_str(),
                                LongPath(temp / "foreign.txt").c_str(), nullptr));
  const std::vector<std::filesystem::path> below{data / "own.txt", data / "sub",
                                                 temp / "foreign.txt"};
  std::vector<std::wstring> before;
  for (const auto& path : below) before.push_back(DaclText(path));

  for (int hold = 0; hold < 2; ++hold) {
    SCOPED_TRACE(hold == 0 ? "tightened" : "already owner-only");
    const HeldFolderResult held = files.HoldPrivateDirectory(data);
    ASSERT_TRUE(held.folder) << static_cast<int>(held.refusal) << " " << held.error.message();
    ExpectOnlyThisUser(data);
    for (std::size_t i = 0; i < below.size(); ++i) {
      EXPECT_FALSE(before[i].empty());
      EXPECT_EQ(WideToUtf8(DaclText(below[i])), WideToUtf8(before[i])) << below[i];
    }
  }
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

// What a start does below the data folder, one step at a time, through the folder it checked.
struct StartSteps {
  explicit StartSteps(WindowsFileSystem& files, std::filesystem::path data)
      : files(files), data(std::move(data)) {}
  // Runs the steps, calling `after` after each; answers where the session log came, if anywhere.
  std::optional<std::filesystem::path> Run(const std::function<void(int)>& after) {
    int step = 0;
    const auto next = [&] { after(++step); };
    const auto held = files.HoldPrivateDirectory(data).folder;
    next();
    if (!held) return std::nullopt;
    const auto logs = held->HoldPrivateFolder("logs").folder;
    next();
    if (!logs) return std::nullopt;
    const auto entries = logs->List();
    next();
    for (const auto& entry : entries.value_or(std::vector<DirectoryEntry>{})) {
      if (entry.name.rfind("singbox-", 0) == 0) logs->RemoveFile(entry.name);
      next();
    }
    held->Query("core-diagnostics.on");
    next();
    LogOpenResult opened = logs->CreateLogFile("singbox-new.log");
    next();
    if (held->Query("config.json") == PathKind::RegularFile) held->Remove("config.json");
    next();
    ReplaceFileAtomically(*held, "core_failure.dpapi", "core_failure.dpapi.pending-1", "record");
    next();
    if (!opened.file) return std::nullopt;
    opened.file->Write("line\n");
    return logs->Path() / "singbox-new.log";
  }
  WindowsFileSystem& files;
  std::filesystem::path data;
};

void FillFolder(const std::filesystem::path& folder, const std::string& text) {
  std::filesystem::create_directories(folder / "logs");
  for (int i = 0; i < 3; ++i) {
    test::WriteAll(folder / "logs" / ("singbox-old-" + std::to_string(i) + ".log"), text);
  }
  test::WriteAll(folder / "config.json", text);
  test::WriteAll(folder / "core-diagnostics.on", "");
}

std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> seen;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    seen[entry.path().lexically_relative(folder).string()] =
        entry.is_regular_file() ? test::ReadAll(entry.path()) : "(folder)";
  }
  return seen;
}

// The data folder, or its logs folder, put aside with a link to another folder in its place after
// any step of a start: once held it cannot be moved at all; before, nothing is made, changed or
// deleted in the other folder, and the start goes on in the folder it checked or goes without.
TEST(WindowsFiles, AFolderSwappedForALinkAtAnyStepLeadsNowhereElse) {
  int steps = 0;
  {
    TempFolder temp;
    WindowsFileSystem files;
    FillFolder(temp / "data", "ours");
    ASSERT_TRUE(StartSteps(files, temp / "data").Run([&](int step) { steps = step; }));
  }
  for (const std::string below : {"", "logs"}) {
    for (int step = 0; step <= steps; ++step) {
      SCOPED_TRACE("the folder data/" + below + " after step " + std::to_string(step));
      TempFolder temp;
      WindowsFileSystem files;
      FillFolder(temp / "data", "ours");
      FillFolder(temp / "elsewhere", "not ours");
      const auto before = Snapshot(temp / "elsewhere");
      const auto swapped = below.empty() ? temp / "data" : temp / "data" / below;
      const auto target = below.empty() ? temp / "elsewhere" : temp / "elsewhere" / below;
      std::string refusedSwap;
      const auto swap = [&] {
        // A folder held open may refuse to move; then nothing could be swapped at that step.
        if (!::MoveFileExW(swapped.wstring().c_str(), (swapped.wstring() + L"-moved").c_str(), 0)) {
          refusedSwap = "moving refused: " + std::to_string(::GetLastError());
          return;
        }
        refusedSwap = test::MakeFolderLink(swapped, target);
      };
      if (step == 0) swap();
      if (step == 0 && !refusedSwap.empty()) GTEST_SKIP() << refusedSwap;
      const auto log = StartSteps(files, temp / "data").Run([&](int at) {
        if (at == step) swap();
      });
      // Step 1 holds the data folder, step 2 its logs folder; they stay held to the end.
      if (step >= (below.empty() ? 1 : 2)) {
        EXPECT_EQ(refusedSwap, "moving refused: " + std::to_string(ERROR_SHARING_VIOLATION));
      } else {
        EXPECT_TRUE(test::IsLink(swapped)) << refusedSwap;
      }
      EXPECT_EQ(Snapshot(temp / "elsewhere"), before) << refusedSwap;
      if (log) {
        // The one log of the start lies in the folder that was checked, moved or not.
        std::vector<std::filesystem::path> made;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
          if (entry.path().filename() == "singbox-new.log") made.push_back(entry.path());
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].parent_path().parent_path().filename().wstring().rfind(L"data", 0), 0u)
            << made[0];
        EXPECT_EQ(test::ReadAll(made[0]), "line\r\n");
      }
      // The temporary folder's removal would not get past the link under Wine.
      if (test::IsLink(swapped)) ASSERT_TRUE(test::RemoveFolderLink(swapped));
    }
  }
}

// A held folder's path leads to it (a start would otherwise refuse every data folder); one past
// what a child's working folder may be is held but told as too long for a child.
TEST(WindowsFiles, AHeldFolderTellsThatItsPathLeadsToIt) {
  TempFolder temp;
  WindowsFileSystem files;
  std::filesystem::path longest = temp / "l";
  longest += std::wstring(MAX_PATH - 2 - longest.wstring().size(), L'l');
  const struct {
    std::filesystem::path folder;
    PathLead lead;
  } cases[] = {{temp / "data", PathLead::Here},
               {longest, PathLead::Here},
               {longest.wstring() + L"l", PathLead::TooLong},
               {DeepFolder(temp / "deep"), PathLead::TooLong}};
  for (const auto& c : cases) {
    const HeldFolderResult held = files.HoldPrivateDirectory(c.folder);
    ASSERT_TRUE(held.folder) << c.folder;
    EXPECT_EQ(held.folder->PathLeadsHere(), c.lead) << c.folder;
  }
}

// A folder, or one on the way to it, that another program has open to move or remove is refused
// as such once the short wait is over, and named as it was given.
// A name on the way that ends in a dot or a space, given in the long form that keeps it, has two
// readings (a child's plain path drops it): such a folder is never held.
TEST(WindowsFiles, ANameWithTwoReadingsIsNeverHeld) {
  TempFolder temp;
  WindowsFileSystem files;
  const std::filesystem::path base(LongPath(temp.path()));
  for (const wchar_t* name : {L"dotted.", L"spaced "}) {
    SCOPED_TRACE(WideToUtf8(name));
    for (const auto& path : {base / name, base / name / L"Veltrix"}) {
      const HeldFolderResult held = files.HoldPrivateDirectory(path);
      EXPECT_FALSE(held.folder);
      EXPECT_EQ(held.refusal, FolderRefusal::CannotCreate);
    }
  }
  EXPECT_TRUE(files.HoldPrivateDirectory(temp / "plain").folder);
}

TEST(WindowsFiles, AFolderOpenElsewhereToBeMovedIsRefusedAsSuch) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto data = temp / "local" / "Veltrix";
  ASSERT_FALSE(files.EnsurePrivateDirectory(data));
  for (const auto& opened : {data, data.parent_path()}) {
    SCOPED_TRACE(opened.string());
    const UniqueHandle other(::CreateFileW(
        LongPath(opened).c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(other) << ::GetLastError();
    const HeldFolderResult held = files.HoldPrivateDirectory(data);
    EXPECT_FALSE(held.folder);
    EXPECT_EQ(held.refusal, FolderRefusal::InUseElsewhere);
    EXPECT_EQ(held.at, opened);
    EXPECT_EQ(held.error.value(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_TRUE(files.HoldPrivateDirectory(data).folder) << "once the other program let it go";
}

// An elevated host's folders are owned by the Administrators. A folder it did not just make, not
// owned by the user, is taken only when it is already owner-only (an earlier run made it): one
// that others were handed (an installation's, say) would otherwise be given to this user. Wine
// owns every file by its one user, so the decision is shown over its inputs.
TEST(WindowsFiles, OnlyAFolderJustMadeOwnedByTheUserOrAlreadyPrivateIsTaken) {
  struct Case {
    bool createdNow, ownedByUser, ownerOnlyAlready, taken;
  };
  const Case cases[] = {
      {true, false, false, true},   {true, true, false, true},   {true, false, true, true},
      {true, true, true, true},     {false, true, false, true},  {false, true, true, true},
      {false, false, true, true},   {false, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayMakePrivate(c.createdNow, c.ownedByUser, c.ownerOnlyAlready), c.taken)
        << c.createdNow << c.ownedByUser << c.ownerOnlyAlready;
  }
}

// The real case where the system lets the owner be set: a folder of the Administrators with the
// access of an installation is refused and keeps its access; once it carries the owner-only DACL
// (an elevated run made it) it is taken.
TEST(WindowsFiles, AnAdministratorsFolderIsTakenOnlyWhenAlreadyPrivate) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto folder = temp / "Veltrix";
  std::filesystem::create_directories(folder);
  PSID administrators = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
  std::wstring name = LongPath(folder);
  const DWORD set = ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                            administrators, nullptr, nullptr, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const bool ownerSet =
      set == ERROR_SUCCESS &&
      ::GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
      ::EqualSid(owner, administrators);
  ::LocalFree(descriptor);
  ::LocalFree(administrators);
  if (!ownerSet) GTEST_SKIP() << "the owner cannot be made the Administrators here: " << set;
  const std::wstring before = DaclText(folder);
  const HeldFolderResult refused = files.HoldPrivateDirectory(folder);
  EXPECT_FALSE(refused.folder);
  EXPECT_EQ(refused.refusal, FolderRefusal::NotOurs);
  EXPECT_EQ(DaclText(folder), before);

  {
    const UniqueHandle handle(::CreateFileW(name.c_str(), READ_CONTROL | WRITE_DAC, kShareAll,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
    ASSERT_TRUE(handle && RestrictToCurrentUser(handle.get()));
  }
  EXPECT_TRUE(files.HoldPrivateDirectory(folder).folder) << "made private by an earlier run";
}

// While a folder is held, neither it nor a folder on the way to it can be moved away, so a child
// process given its path reaches the folder that was checked; its entries can still be moved.
TEST(WindowsFiles, AHeldFolderAndItsWayCannotBeMovedWhileHeld) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto data = temp / "home" / "local" / "Veltrix";
  const auto moved = [](const std::filesystem::path& from) {
    const std::wstring to = from.wstring() + L"-moved";
    if (!::MoveFileExW(from.wstring().c_str(), to.c_str(), 0)) return false;
    ::MoveFileExW(to.c_str(), from.wstring().c_str(), 0);
    return true;
  };
  {
    HeldFolderResult held = files.HoldPrivateDirectory(data);
    ASSERT_TRUE(held.folder) << held.error.message();
    HeldFolderResult logs = held.folder->HoldPrivateFolder("logs");
    ASSERT_TRUE(logs.folder) << logs.error.message();
    auto file = logs.folder->CreateNewFile("entry");
    ASSERT_TRUE(file && file->Close());
    held.folder.reset();  // the logs folder keeps the way held on its own
    for (const auto& folder :
         {data / "logs", data, data.parent_path(), data.parent_path().parent_path()}) {
      EXPECT_FALSE(moved(folder)) << folder;
    }
    EXPECT_TRUE(moved(data / "logs" / "entry"));
  }
  for (const auto& folder : {data / "logs", data, data.parent_path()}) {
    EXPECT_TRUE(moved(folder)) << folder;
  }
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

// What another program can name in a file's place: a pipe (a read waits for its writer), a device
// or a folder. Both readers refuse each at once and read nothing.
TEST(WindowsFiles, APipeADeviceOrAFolderInAFilesPlaceIsRefusedAtOnce) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "folder");
  const std::wstring pipe =
      L"\\\\.\\pipe\\vx-files-test-" + std::to_wstring(::GetCurrentProcessId());
  struct Reader {
    const char* name;
    std::function<bool(const std::filesystem::path&)> refuses;
  };
  const std::vector<Reader> readers = {
      {"the bounded reader",
       [](const std::filesystem::path& file) {
         const BoundedFile read = readBoundedFile(file, 1024);
         return read.status == BoundedFile::Status::failed && read.bytes.empty() && !read.why.empty();
       }},
      {"the file services",
       [](const std::filesystem::path& file) { return !WindowsFileSystem().ReadRegularFile(file, 1024); }},
  };
  for (const Reader& reader : readers) {
    for (const std::filesystem::path& file :
         {std::filesystem::path(pipe), std::filesystem::path(L"\\\\.\\NUL"), temp / "folder"}) {
      SCOPED_TRACE(std::string(reader.name) + " of " + file.string());
      // One instance for one reader: it stays in place, with nothing ever written to it.
      UniqueHandle server(::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             4096, 4096, 0, nullptr));
      ASSERT_TRUE(server);
      std::atomic<bool> done{false};
      bool refused = false;
      std::thread read([&] {
        refused = reader.refuses(file);
        done = true;
      });
      const bool ended = test::eventually([&] { return done.load(); }, std::chrono::seconds(60));
      // A read still waiting goes on once the pipe is gone: the test reports it instead of hanging.
      if (!ended) server.reset();
      read.join();
      EXPECT_TRUE(ended) << "the read waited";
      EXPECT_TRUE(refused);
    }
  }
}

TEST(WindowsFiles, LogsAreNewFilesWithCrLfLines) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto folder = files.HoldPrivateDirectory(temp.path()).folder;
  ASSERT_TRUE(folder);
  const auto log = temp / "session.log";
  LogOpenResult opened = folder->CreateLogFile("session.log");
  ASSERT_EQ(opened.status, LogOpenStatus::Opened);
  opened.file->Write("one\ntwo\n");
  EXPECT_EQ(test::ReadAll(log), "one\r\ntwo\r\n") << "each write reaches the file at once";
  EXPECT_EQ(folder->CreateLogFile("session.log").status, LogOpenStatus::AlreadyExists);
  opened.file.reset();
  EXPECT_EQ(test::ReadAll(log), "one\r\ntwo\r\n");
  EXPECT_EQ(folder->CreateLogFile("missing\\x.log").status, LogOpenStatus::Failed);
}

TEST(WindowsFiles, AHeldFolderListsReplacesAndRemoves) {
  TempFolder temp;
  WindowsFileSystem files;
  const auto path = DeepFolder(temp.path());
  const auto folder = files.HoldPrivateDirectory(path).folder;
  ASSERT_TRUE(folder);
  ASSERT_TRUE(folder->HoldPrivateFolder("sub").folder);
  ExpectOnlyThisUser(path / "sub");
  ASSERT_EQ(ReplaceFileAtomically(*folder, "a.log", "a.tmp", "a"), ReplaceStatus::Replaced);
  ASSERT_EQ(ReplaceFileAtomically(*folder, "a.log", "a.tmp", "second"), ReplaceStatus::Replaced);
  EXPECT_EQ(folder->ReadRegularFile("a.log", 100), "second");
  EXPECT_EQ(folder->FileSize("a.log"), 6u);
  EXPECT_EQ(folder->Query("a.tmp"), PathKind::Missing);
  ExpectOnlyThisUser(path / "a.log");
  const auto before = std::chrono::system_clock::now();

  auto entries = folder->List();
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

  EXPECT_FALSE(folder->RemoveFile("sub")) << "a folder is no file";
  EXPECT_TRUE(folder->RemoveFile("a.log"));
  EXPECT_TRUE(folder->Remove("sub"));
  EXPECT_FALSE(folder->Remove("sub"));
  EXPECT_EQ(folder->List()->size(), 0u);
}

// A link made in an entry's place by another program: removed as itself, never its target, or
// refused with the true reason. Every refusal names a cause, never a stale or zero code.
TEST(WindowsFiles, AHeldFolderRemovesALinkAsItselfAndTellsEveryRefusal) {
  TempFolder temp;
  WindowsFileSystem files;
  std::filesystem::create_directories(temp / "target");
  test::WriteAll(temp / "target" / "kept.txt", "kept");
  const auto folder = files.HoldPrivateDirectory(temp / "data").folder;
  ASSERT_TRUE(folder);
  std::filesystem::create_directories(temp / "data" / "sub");
  test::WriteAll(temp / "data" / "big.txt", "0123456789");
  const auto link = temp / "data" / "config.json";
  if (const std::string failed = test::MakeFolderLink(link, temp / "target"); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ::SetLastError(ERROR_SUCCESS);
  if (folder->Remove("config.json")) {
    EXPECT_FALSE(test::IsLink(link));
  } else {
    EXPECT_NE(folder->LastError().value(), 0) << "the link stayed and no reason was told";
  }
  EXPECT_EQ(test::ReadAll(temp / "target" / "kept.txt"), "kept") << "the target was reached";

  const struct {
    const char* what;
    std::function<bool()> call;
    bool needsLink;
  } refusals[] = {
      {"ReadRegularFile of the link", [&] { return !!folder->ReadRegularFile("config.json", 9); },
       true},
      {"RemoveFile of the link", [&] { return folder->RemoveFile("config.json"); }, true},
      {"MoveReplace of the link", [&] { return folder->MoveReplace("config.json", "x"); }, true},
      {"ReadRegularFile of a folder", [&] { return !!folder->ReadRegularFile("sub", 9); }, false},
      {"ReadRegularFile past its bound", [&] { return !!folder->ReadRegularFile("big.txt", 4); },
       false},
      {"Remove of a bad name", [&] { return folder->Remove("a\\b"); }, false},
  };
  const bool linkStayed = test::IsLink(link);
  for (const auto& refusal : refusals) {
    if (refusal.needsLink && !linkStayed) continue;
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(refusal.call()) << refusal.what;
    EXPECT_NE(folder->LastError().value(), 0) << refusal.what << " told no reason";
  }
  if (linkStayed) ASSERT_TRUE(test::RemoveFolderLink(link));
  EXPECT_EQ(test::ReadAll(temp / "target" / "kept.txt"), "kept");
}

}  // namespace
}  // namespace vx::platform
