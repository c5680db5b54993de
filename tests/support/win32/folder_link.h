#pragma once
// A link to a folder, made for a test: a directory symbolic link where Windows makes one. Wine's
// CreateSymbolicLinkW answers success and makes nothing, and its file system takes no junction
// (FSCTL_SET_REPARSE_POINT is not supported); there the link is a Unix symbolic link, which Wine
// shows as a reparse point, made by the Unix ln that Wine starts.

#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/support/eventually.h"
#include "tests/support/wine.h"

namespace vx::test {

inline bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Under Wine: starts a Unix program (Wine gives no handle of it to wait on); false when it could
// not be started.
inline bool StartUnixProgram(const wchar_t* program, std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
    return false;
  }
  if (started.hProcess) ::CloseHandle(started.hProcess);
  if (started.hThread) ::CloseHandle(started.hThread);
  return true;
}

// Empty once the link is there; otherwise what was tried and why it made none.
inline std::string MakeFolderLink(const std::filesystem::path& link,
                                  const std::filesystem::path& target) {
  const std::wstring linkName = link.wstring();
  if (::CreateSymbolicLinkW(
          linkName.c_str(), target.wstring().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      IsLink(link)) {
    return {};
  }
  const std::string symlinkError = std::to_string(::GetLastError());
  if (!UnderWine()) return "CreateSymbolicLinkW made no link (error " + symlinkError + ")";

  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "CreateSymbolicLinkW made no link; Wine names no Unix path";
  const auto unixText = [&](const std::filesystem::path& path) {
    char* name = unixName(path.wstring().c_str());
    if (!name) return std::wstring();
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) ::MultiByteToWideChar(CP_UTF8, 0, name, -1, text.data(), size);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
  };
  if (!StartUnixProgram(L"Z:\\bin\\ln",
                        L"ln -s \"" + unixText(target) + L"\" \"" + unixText(link) + L"\"")) {
    return "CreateSymbolicLinkW made no link, and Wine did not start ln (error " +
           std::to_string(::GetLastError()) + ")";
  }
  if (!eventually([&] { return IsLink(link); }, std::chrono::seconds(30))) {
    return "CreateSymbolicLinkW made no link, and neither did ln under Wine";
  }
  return {};
}

// Removes a link MakeFolderLink made, never what it leads to (a folder's removal would go through
// Wine's Unix link into its target); true once it is gone.
inline bool RemoveFolderLink(const std::filesystem::path& link) {
  if (!IsLink(link)) return false;
  if (::RemoveDirectoryW(link.wstring().c_str()) && !IsLink(link)) return true;
  if (!UnderWine()) return false;
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unixName ? unixName(link.wstring().c_str()) : nullptr;
  if (!name) return false;
  const std::string text = name;
  ::HeapFree(::GetProcessHeap(), 0, name);
  if (!StartUnixProgram(L"Z:\\bin\\rm",
                        L"rm -f \"" + std::wstring(text.begin(), text.end()) + L"\"")) {
    return false;
  }
  return eventually(
      [&] { return ::GetFileAttributesW(link.wstring().c_str()) == INVALID_FILE_ATTRIBUTES; },
      std::chrono::seconds(30));
}

}  // namespace vx::test
