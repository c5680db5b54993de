/*
 * Asks Windows for the user's folders and the path of the running program. Failures come back as
 * an empty optional without a reason. The temporary folder is the one answer that is also checked:
 * it is opened, and its owner compared with the current user, before its path is returned.
 */
#include "platform/shell_folders/windows_shell_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/win32api/private_security.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

std::optional<std::filesystem::path> KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::optional<std::filesystem::path> folder;
  // The system allocates the text, so it is copied first and then freed on success and failure
  // alike; CoTaskMemFree accepts null.
  if (SUCCEEDED(result) && path && *path) folder = std::filesystem::path(path);
  ::CoTaskMemFree(path);
  return folder;
}

}  // namespace

std::optional<std::filesystem::path> WindowsShellFolders::LocalAppDataFolder() {
  return KnownFolder(FOLDERID_LocalAppData);
}

std::optional<std::filesystem::path> WindowsShellFolders::WindowsFolder() {
  return KnownFolder(FOLDERID_Windows);
}

std::optional<std::filesystem::path> WindowsShellFolders::TempFolder() {
  auto path = GrowingTextQuery(
      [](wchar_t* buffer, unsigned long size) { return ::GetTempPathW(size, buffer); });
  if (!path || path->empty()) return std::nullopt;
  // A link or mount point on the way is the user's: what is judged is the folder it leads to.
  UniqueHandle folder(::CreateFileW(LongPath(*path).c_str(), READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, and READ_CONTROL is what lets its owner
  // be read from the handle below.
  if (!folder) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  // The open would succeed on a plain file too, so the directory attribute is tested as well. Both
  // checks use the one handle and so judge the same object.
  if (!::GetFileInformationByHandle(folder.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsOwnedByUserItself(folder.get())) {
    return std::nullopt;
  }
  return std::filesystem::path(*path);
}

std::optional<std::filesystem::path> WindowsShellFolders::ModuleFileName() {
  std::wstring buffer(32768, L'\0');
  const DWORD length =
      ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that fills the buffer was cut.
  if (length == 0 || length >= buffer.size()) return std::nullopt;
  // Drops the unused NULs, which would otherwise become part of the path.
  buffer.resize(length);
  return std::filesystem::path(buffer);
}

}  // namespace vx::platform
