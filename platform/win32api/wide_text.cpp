/*
 * Converts text between UTF-8 and UTF-16 and turns paths into an absolute, prefixed form. Both
 * conversions ask for the length first and then fill a string of that size; a failed measurement
 * gives an empty string, not an error. LongPath gets its absolute path through GrowingTextQuery.
 */
#include "platform/win32api/wide_text.h"

#include <windows.h>

namespace vx::platform {

std::wstring Utf8ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The source length is passed explicitly, so the count includes no terminator and the result
  // needs no trimming.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
  }
  return wide;
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                          size, nullptr, nullptr);
  }
  return utf8;
}

std::wstring LongPath(const std::filesystem::path& path) {
  std::wstring text = path.wstring();
  if (text.empty()) return text;
  for (auto& c : text) {
    if (c == L'/') c = L'\\';
  }
  // Tested after the slashes are turned, so "//?/C:/a" counts as prefixed too and is not prefixed
  // twice.
  if (text.rfind(L"\\\\?\\", 0) == 0) return text;
  auto full = GrowingTextQuery([&](wchar_t* buffer, unsigned long size) {
    return ::GetFullPathNameW(text.c_str(), size, buffer, nullptr);
  });
  if (!full) return text;
  // A share gives up its two leading backslashes: "\\server\share\a" becomes
  // "\\?\UNC\server\share\a".
  if (full->rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full->substr(2);
  return L"\\\\?\\" + *full;
}

}  // namespace vx::platform
