#include "platform/files/windows_file_system.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/win32api/private_security.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// A refusal of this file's own is told through LastError as the system's are, so no caller reads
// a stale or zero code for it.
bool Refuse(DWORD error) {
  ::SetLastError(error);
  return false;
}

// What a name led to is not the entry itself: a link, or, under Wine, a link's target.
constexpr DWORD kNotTheEntry = ERROR_CANT_ACCESS_FILE;

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::error_code WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return LastError();
    // Nothing taken and no error named: the disk has no room left for it.
    if (written == 0) return {ERROR_DISK_FULL, std::system_category()};
    bytes.remove_prefix(written);
  }
  return {};
}

// FILE_FLAG_OPEN_REPARSE_POINT: a link is opened as the link, so its target is never reached.
UniqueHandle OpenNoFollow(const std::filesystem::path& path, DWORD access, DWORD share,
                          DWORD flags = 0) {
  return UniqueHandle(::CreateFileW(LongPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr));
}

// The kernel's name of the object behind the handle, wherever it lies now. GetFinalPathNameByHandle
// gives up past MAX_PATH under Wine; this has no such limit.
std::optional<std::wstring> ObjectName(HANDLE handle) {
  std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + 512 * sizeof(wchar_t));
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status = ::NtQueryObject(handle, ObjectNameInformation, buffer.data(),
                                            static_cast<ULONG>(buffer.size()), &needed);
    if (NT_SUCCESS(status)) {
      const auto* name = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
      return std::wstring(name->Name.Buffer, name->Name.Length / sizeof(wchar_t));
    }
    if (needed <= buffer.size()) needed = static_cast<ULONG>(buffer.size() * 2);
    buffer.resize(needed);
    ::SetLastError(::RtlNtStatusToDosError(status));
  }
  return std::nullopt;
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Only a file on a disk: a read of a pipe, a console or a device waits for their data.
std::optional<std::string> ReadWhole(HANDLE file, std::uint64_t maxBytes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    Refuse(ERROR_NOT_SUPPORTED);
    return std::nullopt;
  }
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    // A folder as Windows refuses one opened as a file.
    Refuse(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? kNotTheEntry
                                                                : ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) {
    Refuse(ERROR_FILE_TOO_LARGE);
    return std::nullopt;
  }
  std::string data(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - have, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(file, data.data() + have, chunk, &read, nullptr)) return std::nullopt;
    // The file grew shorter while read.
    if (read == 0) {
      Refuse(ERROR_HANDLE_EOF);
      return std::nullopt;
    }
    have += read;
  }
  return data;
}

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(UniqueHandle file) : file_(std::move(file)) {}
  ~WindowsWritableFile() override { Close(); }
  bool Write(std::string_view bytes) override {
    if (!file_) return Refuse(ERROR_INVALID_HANDLE);
    const std::error_code error = WriteAll(file_.get(), bytes);
    return !error || Refuse(static_cast<DWORD>(error.value()));
  }
  bool Flush() override {
    return file_ ? ::FlushFileBuffers(file_.get()) != FALSE : Refuse(ERROR_INVALID_HANDLE);
  }
  bool Close() override {
    if (!file_) return true;
    return ::CloseHandle(file_.release());
  }

 private:
  UniqueHandle file_;
};

// The C runtime's text mode: every line feed reaches the file as CR LF.
class WindowsLogFile final : public LogFile {
 public:
  explicit WindowsLogFile(UniqueHandle file) : file_(std::move(file)) {}
  std::error_code Write(std::string_view text) override {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    return WriteAll(file_.get(), out);
  }

 private:
  UniqueHandle file_;
};

std::int64_t UnixNanoseconds(const FILETIME& time) {
  // FILETIME counts 100 ns steps since 1601; 1970 is 11644473600 s later.
  const std::int64_t ticks = (static_cast<std::int64_t>(time.dwHighDateTime) << 32) |
                             static_cast<std::int64_t>(time.dwLowDateTime);
  return (ticks - 116444736000000000LL) * 100;
}

}  // namespace

namespace {

std::error_code StatusError(NTSTATUS status) {
  return {static_cast<int>(::RtlNtStatusToDosError(status)), std::system_category()};
}

HeldFolderResult Refused(FolderRefusal refusal, std::error_code error,
                         const std::filesystem::path& at) {
  return {nullptr, refusal, error, at};
}

HeldFolderResult RefusedWith(FolderRefusal refusal, std::errc error,
                             const std::filesystem::path& at) {
  return Refused(refusal, std::make_error_code(error), at);
}

struct RelativeOpen {
  UniqueHandle handle;
  NTSTATUS status = 0;
  // The open made the entry (FILE_CREATED), rather than finding it.
  bool created = false;
};

// `name` directly inside the folder `root`, never through a link in the name's place.
RelativeOpen OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG share,
                          ULONG disposition, ULONG options,
                          PSECURITY_DESCRIPTOR security = nullptr) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, root, security);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  RelativeOpen result;
  result.status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                 FILE_ATTRIBUTE_NORMAL, share, disposition,
                                 options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                     FILE_OPEN_FOR_BACKUP_INTENT,
                                 nullptr, 0);
  if (NT_SUCCESS(result.status)) {
    result.handle = UniqueHandle(handle);
    result.created = io.Information == FILE_CREATED;
  } else {
    // Read back through LastError, as a Win32 call's failure is.
    ::SetLastError(::RtlNtStatusToDosError(result.status));
  }
  return result;
}

bool IsMissingStatus(NTSTATUS status) {
  return status == static_cast<NTSTATUS>(0xC0000034L) ||  // STATUS_OBJECT_NAME_NOT_FOUND
         status == static_cast<NTSTATUS>(0xC000003AL);    // STATUS_OBJECT_PATH_NOT_FOUND
}

constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035L);
constexpr DWORD kAllShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A held folder and every folder on the way to it are opened without delete sharing: while held,
// none of them can be renamed or removed, so its path (given to a child process) still leads to
// the folder that was checked, not to a link put in the place of one of them.
constexpr DWORD kHoldShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr NTSTATUS kSharingViolation = static_cast<NTSTATUS>(0xC0000043L);

// A held folder's handle and those of the folders above it, kept open as long as it is.
struct FolderPin {
  UniqueHandle handle;
  std::shared_ptr<const FolderPin> above;
};

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

// Whether what `entry` opened is the entry `name` of `folder` itself. Wine opens the target of a
// Unix link even with FILE_OPEN_REPARSE_POINT; the target's own place tells it apart. When not,
// LastError says why.
bool LiesDirectlyIn(HANDLE folder, HANDLE entry, const std::wstring& name) {
  const std::optional<std::wstring> folderFinal = ObjectName(folder);
  if (!folderFinal) return false;
  const std::optional<std::wstring> entryFinal = ObjectName(entry);
  if (!entryFinal) return false;
  return SameName(*entryFinal, Joined(*folderFinal, name)) || Refuse(kNotTheEntry);
}

// The entry itself, opened relative to `folder`; empty when it is missing, a link, or lies
// elsewhere. `status` says why when asked.
UniqueHandle OpenEntry(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options,
                       NTSTATUS* status = nullptr, BY_HANDLE_FILE_INFORMATION* infoOut = nullptr) {
  RelativeOpen opened =
      OpenRelative(folder, name, access | FILE_READ_ATTRIBUTES, kAllShare, FILE_OPEN, options);
  if (status) *status = opened.status;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!opened.handle || !::GetFileInformationByHandle(opened.handle.get(), &info) ||
      ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && Refuse(kNotTheEntry)) ||
      !LiesDirectlyIn(folder, opened.handle.get(), name)) {
    return UniqueHandle();
  }
  if (infoOut) *infoOut = info;
  return std::move(opened.handle);
}

bool DiscardByHandle(HANDLE entry) {
  FILE_DISPOSITION_INFO discard{TRUE};
  return ::SetFileInformationByHandle(entry, FileDispositionInfo, &discard, sizeof discard);
}

std::optional<std::wstring> EntryName(std::string_view name) {
  if (!IsPlainEntryName(name)) {
    Refuse(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  return Utf8ToWide(name);
}

class WindowsHeldFolder final : public HeldFolder {
 public:
  WindowsHeldFolder(std::shared_ptr<const FolderPin> pin, std::filesystem::path path)
      : HeldFolder(std::move(path)), pin_(std::move(pin)) {}

  HeldFolderResult HoldPrivateFolder(std::string_view name) override;

  PathLead PathLeadsHere() override {
    // As a child opens it: the plain form, which Win32 rewrites where the long form does not
    // (trailing dots and spaces). A child's working folder has at most MAX_PATH - 2 characters
    // (no trailing backslash) unless the program opts in to long paths, which the core does not.
    std::wstring plain = Path().wstring();
    while (plain.size() > 3 && (plain.back() == L'\\' || plain.back() == L'/')) plain.pop_back();
    if (plain.size() > MAX_PATH - 2) return PathLead::TooLong;
    UniqueHandle there(::CreateFileW(plain.c_str(), FILE_READ_ATTRIBUTES, kAllShare, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION thereInfo{};
    BY_HANDLE_FILE_INFORMATION hereInfo{};
    const bool here = there && ::GetFileInformationByHandle(there.get(), &thereInfo) &&
                      ::GetFileInformationByHandle(folder(), &hereInfo) &&
                      thereInfo.dwVolumeSerialNumber == hereInfo.dwVolumeSerialNumber &&
                      thereInfo.nFileIndexHigh == hereInfo.nFileIndexHigh &&
                      thereInfo.nFileIndexLow == hereInfo.nFileIndexLow;
    return here ? PathLead::Here : PathLead::Elsewhere;
  }

  std::error_code LastError() const override { return platform::LastError(); }

  std::optional<PathKind> Query(std::string_view name) override {
    const auto wide = EntryName(name);
    if (!wide) return std::nullopt;
    RelativeOpen opened =
        OpenRelative(folder(), *wide, FILE_READ_ATTRIBUTES, kAllShare, FILE_OPEN, 0);
    if (IsMissingStatus(opened.status)) return PathKind::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!opened.handle || !::GetFileInformationByHandle(opened.handle.get(), &info)) {
      return std::nullopt;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !LiesDirectlyIn(folder(), opened.handle.get(), *wide)) {
      return PathKind::Symlink;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
    return PathKind::RegularFile;
  }

  std::optional<std::uint64_t> FileSize(std::string_view name) override {
    const auto wide = EntryName(name);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!wide || !OpenEntry(folder(), *wide, 0, 0, nullptr, &info)) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }

  std::optional<std::string> ReadRegularFile(std::string_view name,
                                             std::uint64_t maxBytes) override {
    const auto wide = EntryName(name);
    if (!wide) return std::nullopt;
    UniqueHandle file = OpenEntry(folder(), *wide, GENERIC_READ, FILE_NON_DIRECTORY_FILE);
    if (!file) return std::nullopt;
    return ReadWhole(file.get(), maxBytes);
  }

  std::unique_ptr<WritableFile> CreateNewFile(std::string_view name) override {
    return Create(name, 0);
  }
  std::unique_ptr<WritableFile> CreateFileRemovedOnClose(std::string_view name) override {
    return Create(name, FILE_DELETE_ON_CLOSE);
  }

 private:
  std::unique_ptr<WritableFile> Create(std::string_view name, ULONG options) {
    const auto wide = EntryName(name);
    if (!wide) return nullptr;
    // An older file goes first; a link in its place is removed as itself, or, where it cannot
    // be told from its target (Wine), the file is not made.
    RelativeOpen old = OpenRelative(folder(), *wide, DELETE | FILE_READ_ATTRIBUTES, kAllShare,
                                    FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (old.handle) {
      if (!LiesDirectlyIn(folder(), old.handle.get(), *wide) ||
          !DiscardByHandle(old.handle.get())) {
        return nullptr;
      }
      old.handle.reset();
    }
    OwnerOnlySecurity security;
    if (!security.descriptor()) return nullptr;
    RelativeOpen made = OpenRelative(folder(), *wide, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                     FILE_NON_DIRECTORY_FILE | options, security.descriptor());
    if (!made.handle) return nullptr;
    return std::make_unique<WindowsWritableFile>(std::move(made.handle));
  }

 public:
  bool MoveReplace(std::string_view from, std::string_view to) override {
    const auto source = EntryName(from);
    const auto target = EntryName(to);
    if (!source || !target) return false;
    UniqueHandle file =
        OpenEntry(folder(), *source, DELETE | GENERIC_WRITE, FILE_NON_DIRECTORY_FILE);
    if (!file) return false;
    // The new name is taken relative to this folder's handle too.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) +
                                      target->size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = folder();
    rename->FileNameLength = static_cast<ULONG>(target->size() * sizeof(wchar_t));
    std::copy(target->begin(), target->end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS renamed = ::NtSetInformationFile(
        file.get(), &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
    if (!NT_SUCCESS(renamed)) {
      ::SetLastError(::RtlNtStatusToDosError(renamed));
      return false;
    }
    return ::FlushFileBuffers(file.get());
  }

  bool Remove(std::string_view name) override {
    const auto wide = EntryName(name);
    if (!wide) return false;
    // A link is opened, and so removed, as itself (OpenRelative never follows one); where Wine
    // gives its target instead, nothing is removed and the reason is told.
    RelativeOpen opened =
        OpenRelative(folder(), *wide, DELETE | FILE_READ_ATTRIBUTES, kAllShare, FILE_OPEN, 0);
    return opened.handle && LiesDirectlyIn(folder(), opened.handle.get(), *wide) &&
           DiscardByHandle(opened.handle.get());
  }

  bool RemoveFile(std::string_view name) override {
    const auto wide = EntryName(name);
    if (!wide) return false;
    UniqueHandle file = OpenEntry(folder(), *wide, DELETE, FILE_NON_DIRECTORY_FILE);
    return file && DiscardByHandle(file.get());
  }

  std::optional<std::vector<DirectoryEntry>> List() override {
    // A handle of its own: a listing keeps its place in the handle.
    UniqueHandle listing(::ReOpenFile(folder(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kAllShare,
                                      FILE_FLAG_BACKUP_SEMANTICS));
    if (!listing) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    alignas(8) unsigned char buffer[64 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
      if (!::GetFileInformationByHandleEx(listing.get(), kind, buffer, sizeof buffer)) {
        if (::GetLastError() == ERROR_NO_MORE_FILES) return entries;
        return std::nullopt;
      }
      for (std::size_t offset = 0;;) {
        const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
        const std::wstring name(item->FileName, item->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") {
          DirectoryEntry entry;
          entry.name = WideToUtf8(name);
          entry.isRegularFile =
              !(item->FileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
          FILETIME written{static_cast<DWORD>(item->LastWriteTime.LowPart),
                           static_cast<DWORD>(item->LastWriteTime.HighPart)};
          entry.lastWriteTime = UnixNanoseconds(written);
          entries.push_back(std::move(entry));
        }
        if (item->NextEntryOffset == 0) break;
        offset += item->NextEntryOffset;
      }
    }
  }

  LogOpenResult CreateLogFile(std::string_view name) override {
    const auto wide = EntryName(name);
    if (!wide) return {};
    OwnerOnlySecurity security;
    if (!security.descriptor()) return {};
    // Readers of the log need not share deletion.
    RelativeOpen made =
        OpenRelative(folder(), *wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                     FILE_CREATE, FILE_NON_DIRECTORY_FILE, security.descriptor());
    if (made.status == kNameCollision) return {LogOpenStatus::AlreadyExists, nullptr};
    if (!made.handle) return {};
    return {LogOpenStatus::Opened, std::make_unique<WindowsLogFile>(std::move(made.handle))};
  }

 private:
  HANDLE folder() const { return pin_->handle.get(); }

  std::shared_ptr<const FolderPin> pin_;
};

// Access a held folder needs: its entries are opened relative to it, listed, and it is checked
// and tightened at its hold.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | WRITE_DAC;

// One step below `parent`: `name` made owner-only when missing, opened as itself, never followed.
// `created` tells whether this step made it.
HeldFolderResult StepInto(HANDLE parent, const std::wstring& name, const std::filesystem::path& at,
                          ACCESS_MASK access, UniqueHandle& out, bool& created,
                          bool mayCreate = true) {
  OwnerOnlySecurity security;
  if (!security.descriptor()) {
    return Refused(FolderRefusal::CannotCreate, LastError(), at);
  }
  RelativeOpen opened;
  // Someone else's brief open for removal (a scanner, say) is waited out for a moment.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt) ::Sleep(50);
    opened = OpenRelative(parent, name, access, kHoldShare, mayCreate ? FILE_OPEN_IF : FILE_OPEN,
                          FILE_DIRECTORY_FILE, security.descriptor());
    if (opened.status != kSharingViolation) break;
  }
  if (!opened.handle) {
    // What is there decides the reason.
    RelativeOpen there = OpenRelative(parent, name, FILE_READ_ATTRIBUTES, kAllShare, FILE_OPEN, 0);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!there.handle) {
      const FolderRefusal missing =
          mayCreate ? FolderRefusal::CannotCreate : FolderRefusal::Missing;
      return Refused(IsMissingStatus(there.status) ? missing : FolderRefusal::CannotEnter,
                     StatusError(opened.status), at);
    }
    if (::GetFileInformationByHandle(there.handle.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return RefusedWith(FolderRefusal::Link, std::errc::too_many_symbolic_link_levels, at);
    }
    if (::GetFileInformationByHandle(there.handle.get(), &info) &&
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return RefusedWith(FolderRefusal::NotAFolder, std::errc::not_a_directory, at);
    }
    return Refused(opened.status == kSharingViolation ? FolderRefusal::InUseElsewhere
                                                      : FolderRefusal::CannotEnter,
                   StatusError(opened.status), at);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(opened.handle.get(), &info)) {
    return Refused(FolderRefusal::CannotEnter, LastError(), at);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !LiesDirectlyIn(parent, opened.handle.get(), name)) {
    return RefusedWith(FolderRefusal::Link, std::errc::too_many_symbolic_link_levels, at);
  }
  created = opened.created;
  out = std::move(opened.handle);
  return {};
}

// The held folder's own checks: ours, reached without a link, and then no one else's. An elevated
// host's folders are owned by the Administrators it runs as; one it finds so owned is taken only
// when an earlier run made it private already, never a folder that others were handed (an
// installation's, say), which would give this user full control of it.
HeldFolderResult CheckAndHold(UniqueHandle folder, std::shared_ptr<const FolderPin> above,
                              const std::filesystem::path& path, bool created) {
  // A share's server answers for its sharing, identities and rights: none of the checks bind there.
  FILE_REMOTE_PROTOCOL_INFO remote{};
  if (::GetFileInformationByHandleEx(folder.get(), FileRemoteProtocolInfo, &remote,
                                     sizeof remote)) {
    return RefusedWith(FolderRefusal::Remote, std::errc::operation_not_permitted, path);
  }
  if (!MayMakePrivate(created, IsOwnedByUserItself(folder.get()),
                      HasOwnerOnlyAccess(folder.get()))) {
    return RefusedWith(FolderRefusal::NotOurs, std::errc::permission_denied, path);
  }
  if (!RestrictToCurrentUser(folder.get())) {
    return Refused(FolderRefusal::CannotTighten, LastError(), path);
  }
  auto pin = std::make_shared<const FolderPin>(FolderPin{std::move(folder), std::move(above)});
  return {std::make_shared<WindowsHeldFolder>(std::move(pin), path), FolderRefusal::None, {}, path};
}

HeldFolderResult WindowsHeldFolder::HoldPrivateFolder(std::string_view name) {
  const std::filesystem::path path = Path() / std::filesystem::path(Utf8ToWide(name));
  const auto wide = EntryName(name);
  if (!wide) return RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument, path);
  UniqueHandle child;
  bool created = false;
  HeldFolderResult step = StepInto(folder(), *wide, path, kFolderAccess, child, created);
  if (!child) return step;
  return CheckAndHold(std::move(child), pin_, path, created);
}

// The long form's root ("\\?\C:\" or "\\?\UNC\server\share\") and the names after it.
std::optional<std::pair<std::wstring, std::vector<std::wstring>>> SplitLongPath(
    const std::wstring& full) {
  const std::wstring prefix = L"\\\\?\\";
  if (full.rfind(prefix, 0) != 0) return std::nullopt;
  std::size_t rootEnd = 0;
  if (full.compare(prefix.size(), 4, L"UNC\\") == 0) {
    const std::size_t server = full.find(L'\\', prefix.size() + 4);
    const std::size_t share = server == std::wstring::npos ? server : full.find(L'\\', server + 1);
    rootEnd = share == std::wstring::npos ? full.size() : share + 1;
  } else {
    const std::size_t drive = full.find(L'\\', prefix.size());
    rootEnd = drive == std::wstring::npos ? full.size() : drive + 1;
  }
  std::pair<std::wstring, std::vector<std::wstring>> split{full.substr(0, rootEnd), {}};
  if (split.first.back() != L'\\') split.first += L'\\';
  for (std::size_t at = rootEnd; at < full.size();) {
    std::size_t end = full.find(L'\\', at);
    if (end == std::wstring::npos) end = full.size();
    if (end > at) split.second.push_back(full.substr(at, end - at));
    at = end + 1;
  }
  return split;
}

// The folder `up` steps above `path`, named as the caller gave it; `otherwise` where the given
// form has no such parent.
std::filesystem::path AsGiven(std::filesystem::path path, std::size_t up,
                              const std::filesystem::path& otherwise) {
  path = path.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  for (; up > 0; --up) {
    if (!path.has_relative_path()) return otherwise;
    path = path.parent_path();
  }
  return path.has_relative_path() ? path : otherwise;
}

// The folders of `path` from its root, each opened as itself and kept from being moved; made
// owner-only when missing if `mayCreate`, else refused as Missing. The last is opened with
// `lastAccess`.
struct Walked {
  UniqueHandle folder;
  std::shared_ptr<const FolderPin> way;
  bool created = false;  // the last step made it
  HeldFolderResult refused;
};

Walked WalkTo(const std::filesystem::path& path, bool mayCreate, ACCESS_MASK lastAccess) {
  Walked walked;
  const auto refuse = [&walked](HeldFolderResult refused) {
    walked.refused = std::move(refused);
    return std::move(walked);
  };
  if (path.empty()) {
    return refuse(RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument, path));
  }
  const auto split = SplitLongPath(LongPath(path));
  if (!split) {
    return refuse(RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument, path));
  }
  UniqueHandle current(::CreateFileW(split->first.c_str(), FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                     kAllShare, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                     nullptr));
  if (!current) return refuse(Refused(FolderRefusal::CannotEnter, LastError(), path));
  std::filesystem::path built(split->first);
  const auto& names = split->second;
  if (names.empty()) {
    return refuse(RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument, path));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A name ending in a dot or a space reads as another name in a child's plain path form.
    if (names[i] == L"." || names[i] == L".." || names[i].back() == L'.' ||
        names[i].back() == L' ') {
      return refuse(RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument, path));
    }
    built /= names[i];
    const bool last = i + 1 == names.size();
    UniqueHandle next;
    // No link anywhere on the way: a junction above the folder would lead its checks elsewhere.
    HeldFolderResult step = StepInto(
        current.get(), names[i], last ? path : AsGiven(path, names.size() - 1 - i, built),
        last ? lastAccess : FILE_TRAVERSE | FILE_READ_ATTRIBUTES, next, walked.created, mayCreate);
    if (!next) return refuse(std::move(step));
    walked.way =
        std::make_shared<const FolderPin>(FolderPin{std::move(current), std::move(walked.way)});
    current = std::move(next);
  }
  walked.folder = std::move(current);
  return walked;
}

// The user's own folder as it finally lies, links and mount points on the way followed once; in
// the plain drive form where it has one. None when it cannot be opened or named.
std::optional<std::filesystem::path> UsersFolderAsItLies(const std::filesystem::path& path) {
  UniqueHandle folder(::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kAllShare,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return std::nullopt;
  for (const DWORD volume : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
    std::wstring name(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
      const DWORD length = ::GetFinalPathNameByHandleW(folder.get(), name.data(),
                                                       static_cast<DWORD>(name.size()),
                                                       FILE_NAME_NORMALIZED | volume);
      if (length == 0) break;
      if (length < name.size()) {
        name.resize(length);
        const std::wstring unc = L"\\\\?\\UNC\\", plain = L"\\\\?\\";
        if (name.rfind(unc, 0) == 0) return std::filesystem::path(L"\\\\" + name.substr(unc.size()));
        if (volume == VOLUME_NAME_DOS && name.rfind(plain, 0) == 0) {
          return std::filesystem::path(name.substr(plain.size()));
        }
        return std::filesystem::path(name);
      }
      name.resize(length);
    }
  }
  return std::nullopt;
}

}  // namespace

WindowsFileSystem::WindowsFileSystem(OwnerLookup owner) : owner_(std::move(owner)) {}

HeldFolderResult WindowsFileSystem::HoldPrivateDirectory(const std::filesystem::path& path) {
  Walked walked = WalkTo(path, true, kFolderAccess);
  if (!walked.folder) return walked.refused;
  return CheckAndHold(std::move(walked.folder), std::move(walked.way), path, walked.created);
}

HeldFolderResult WindowsFileSystem::HoldPrivateDirectoryInUsersFolder(
    const std::filesystem::path& given, std::string_view name) {
  std::filesystem::path base = given;
  const auto wide = EntryName(name);
  if (!wide) {
    return RefusedWith(FolderRefusal::CannotCreate, std::errc::invalid_argument,
                       base / std::filesystem::path(Utf8ToWide(name)));
  }
  constexpr ACCESS_MASK kBaseAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
  Walked walked = WalkTo(base, false, kBaseAccess);
  if (!walked.folder && walked.refused.refusal == FolderRefusal::Link) {
    if (std::optional<std::filesystem::path> lies = UsersFolderAsItLies(given)) {
      base = *lies;
      walked = WalkTo(base, false, kBaseAccess);
    }
  }
  if (!walked.folder) return walked.refused;
  const std::filesystem::path path = base / std::filesystem::path(Utf8ToWide(name));
  // The owner, not the access: an elevated host may write where the user may not, and a
  // folder of the Administrators (or of the system) may let the user in and still not be the
  // user's to have a folder made in.
  const std::optional<std::wstring> owner =
      owner_ ? owner_(walked.folder.get()) : OwnerSidText(walked.folder.get());
  const std::optional<std::wstring> user = CurrentUserSidText();
  if (!owner || !user || *owner != *user) {
    return RefusedWith(FolderRefusal::NotUsersOwn, std::errc::permission_denied, base);
  }
  UniqueHandle child;
  bool created = false;
  HeldFolderResult step = StepInto(walked.folder.get(), *wide, path, kFolderAccess, child, created);
  if (!child) return step;
  auto way =
      std::make_shared<const FolderPin>(FolderPin{std::move(walked.folder), std::move(walked.way)});
  return CheckAndHold(std::move(child), std::move(way), path, created);
}

std::optional<PathKind> WindowsFileSystem::Query(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (IsMissingError(::GetLastError())) return PathKind::Missing;
    return std::nullopt;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Symlink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::Other;
  return PathKind::RegularFile;
}

std::optional<std::uint64_t> WindowsFileSystem::FileSize(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<std::string> WindowsFileSystem::ReadRegularFile(const std::filesystem::path& path,
                                                              std::uint64_t maxBytes) {
  UniqueHandle file = OpenNoFollow(path, GENERIC_READ, FILE_SHARE_READ);
  if (!file) return std::nullopt;
  return ReadWhole(file.get(), maxBytes);
}

std::unique_ptr<WritableFile> WindowsFileSystem::CreateNewFile(const std::filesystem::path& path) {
  const std::wstring name = LongPath(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // DeleteFileW on a link removes the link itself.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      Refuse(ERROR_ALREADY_EXISTS);
      return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      ::RemoveDirectoryW(name.c_str());
    } else {
      ::DeleteFileW(name.c_str());
    }
  }
  OwnerOnlySecurity security;
  if (!security.attributes()) return nullptr;
  UniqueHandle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return nullptr;
  return std::make_unique<WindowsWritableFile>(std::move(file));
}

bool WindowsFileSystem::MoveReplace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  return ::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

std::error_code WindowsFileSystem::LastError() const {
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

bool WindowsFileSystem::Remove(const std::filesystem::path& path) {
  const std::wstring name = LongPath(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(name.c_str());
  return ::DeleteFileW(name.c_str());
}

}  // namespace vx::platform
