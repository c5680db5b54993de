#include "platform/files/windows_file_system.h"

#include <windows.h>

#include "platform/win32api/private_security.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

std::error_code LastError() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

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

// Wine opens the target of a Unix link even with FILE_FLAG_OPEN_REPARSE_POINT; there only the
// path's own attributes show the link.
bool PathIsLink(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Where the object behind the handle lies now, with every link on the way resolved.
std::optional<std::wstring> FinalPath(HANDLE handle) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        ::GetFinalPathNameByHandleW(handle, text.data(), static_cast<DWORD>(text.size()), 0);
    if (size == 0) return std::nullopt;
    if (size < text.size()) {
      text.resize(size);
      return text;
    }
    text.resize(size);
  }
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(UniqueHandle file) : file_(std::move(file)) {}
  ~WindowsWritableFile() override { Close(); }
  bool Write(std::string_view bytes) override { return file_ && !WriteAll(file_.get(), bytes); }
  bool Flush() override { return file_ && ::FlushFileBuffers(file_.get()); }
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

std::error_code EnsurePrivateDirectoryAt(const std::filesystem::path& path) {
  if (path.empty()) return std::make_error_code(std::errc::invalid_argument);
  OwnerOnlySecurity security;
  if (!security.attributes()) return LastError();
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  std::filesystem::path built;
  for (const auto& part : absolute) {
    built /= part;
    if (built == absolute.root_path() || built == absolute.root_name()) continue;
    if (::CreateDirectoryW(LongPath(built).c_str(), security.attributes())) continue;
    const std::error_code failure = LastError();
    const DWORD attributes = ::GetFileAttributesW(LongPath(built).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return failure;
    }
  }
  // FILE_FLAG_BACKUP_SEMANTICS opens a folder; READ_CONTROL and WRITE_DAC check and tighten it.
  UniqueHandle folder = OpenNoFollow(absolute, READ_CONTROL | WRITE_DAC,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_FLAG_BACKUP_SEMANTICS);
  if (!folder) return LastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(folder.get(), &info)) return LastError();
  // A link is refused before the tightening below, which would change its target.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || PathIsLink(absolute)) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  if (!IsOwnedByCurrentUser(folder.get())) {
    return std::make_error_code(std::errc::permission_denied);
  }
  if (!RestrictToCurrentUser(folder.get())) return LastError();
  return {};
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

std::error_code WindowsFileSystem::EnsurePrivateDirectory(const std::filesystem::path& path) {
  return EnsurePrivateDirectoryAt(path);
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
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return std::nullopt;
  }
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return std::nullopt;
  std::string data(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  while (have < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - have, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(file.get(), data.data() + have, chunk, &read, nullptr) || read == 0) {
      return std::nullopt;
    }
    have += read;
  }
  return data;
}

std::unique_ptr<WritableFile> WindowsFileSystem::CreateNewFile(const std::filesystem::path& path) {
  const std::wstring name = LongPath(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // DeleteFileW on a link removes the link itself.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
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

namespace {

// The folder itself, opened without following a link; empty when it is a link or no folder.
UniqueHandle HoldRealFolder(const std::filesystem::path& folderPath) {
  UniqueHandle folder = OpenNoFollow(folderPath, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_FLAG_BACKUP_SEMANTICS);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folder || !::GetFileInformationByHandle(folder.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || PathIsLink(folderPath)) {
    return UniqueHandle();
  }
  return folder;
}

}  // namespace

bool WindowsFileSystem::RemoveFileIn(const std::filesystem::path& folder, std::string_view name) {
  // A separator or a stream name would lead out of this one entry.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/:") != std::string_view::npos) {
    return false;
  }
  std::error_code unknown;
  const std::filesystem::path folderPath = std::filesystem::absolute(folder, unknown);
  if (unknown) return false;
  // Held until the file is gone: where it lies then is where the file must lie.
  UniqueHandle held = HoldRealFolder(folderPath);
  if (!held) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const std::wstring wideName = Utf8ToWide(name);
  const std::filesystem::path candidatePath = folderPath / std::filesystem::path(wideName);
  UniqueHandle candidate = OpenNoFollow(candidatePath, DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!candidate || !::GetFileInformationByHandle(candidate.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      PathIsLink(candidatePath)) {
    return false;
  }
  // A link put in the folder's place after it was opened leads the name into its target.
  const std::optional<std::wstring> folderFinal = FinalPath(held.get());
  const std::optional<std::wstring> candidateFinal = FinalPath(candidate.get());
  if (!folderFinal || !candidateFinal ||
      !SameName(*candidateFinal, *folderFinal + L"\\" + wideName)) {
    return false;
  }
  FILE_DISPOSITION_INFO discard{TRUE};
  return ::SetFileInformationByHandle(candidate.get(), FileDispositionInfo, &discard,
                                      sizeof discard);
}

std::optional<std::vector<DirectoryEntry>> WindowsFileSystem::ListDirectory(
    const std::filesystem::path& folder) {
  const std::wstring pattern = LongPath(folder) + L"\\*";
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // An existing empty folder still lists "." and "..", so any failure means it cannot be read.
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry;
    entry.name = WideToUtf8(name);
    entry.isRegularFile =
        !(found.dwFileAttributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
    entry.lastWriteTime = UnixNanoseconds(found.ftLastWriteTime);
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

LogOpenResult WindowsFileSystem::CreateLogFile(const std::filesystem::path& path) {
  // Held while the file is made: where it lies then is where the file must lie.
  std::error_code unknown;
  const std::filesystem::path folderPath = std::filesystem::absolute(path, unknown).parent_path();
  if (unknown) return {};
  UniqueHandle folder = HoldRealFolder(folderPath);
  if (!folder) return {};
  OwnerOnlySecurity security;
  if (!security.attributes()) return {};
  // FILE_SHARE_DELETE: a file that came elsewhere is removed through a handle reopened from this
  // one, as its path may lead elsewhere again. Readers of the log need not share deletion.
  UniqueHandle file(::CreateFileW(LongPath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, security.attributes(),
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
      return {LogOpenStatus::AlreadyExists, nullptr};
    }
    return {};
  }
  // A link put in the folder's place after the folder was opened sent the file into its target.
  const std::optional<std::wstring> folderFinal = FinalPath(folder.get());
  const std::optional<std::wstring> fileFinal = FinalPath(file.get());
  if (!folderFinal || !fileFinal ||
      !SameName(*fileFinal, *folderFinal + L"\\" + path.filename().wstring())) {
    UniqueHandle removal(::ReOpenFile(file.get(), DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      FILE_FLAG_OPEN_REPARSE_POINT));
    FILE_DISPOSITION_INFO discard{TRUE};
    if (removal) {
      ::SetFileInformationByHandle(removal.get(), FileDispositionInfo, &discard, sizeof discard);
    }
    return {};
  }
  return {LogOpenStatus::Opened, std::make_unique<WindowsLogFile>(std::move(file))};
}

}  // namespace vx::platform
