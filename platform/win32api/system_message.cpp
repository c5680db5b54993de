/*
 * Turns a Windows error number into text for people, with or without the number, and falls back to
 * the number alone when the system has no words for it.
 */
#include "platform/win32api/system_message.h"

#include <windows.h>

#include "platform/win32api/wide_text.h"

namespace vx::platform {

namespace {

std::wstring Words(unsigned long error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure text stays null and length is 0, which gives an empty string.
  std::wstring words(text ? text : L"", length);
  if (text) ::LocalFree(text);
  // System messages end in a line break, which would split a log line.
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' '))
    words.pop_back();
  return words;
}

}  // namespace

std::string SystemMessage(unsigned long error) {
  const std::wstring words = Words(error);
  const std::string code = "error " + std::to_string(error);
  // On an English system, error 5 gives "Access is denied. (error 5)"; an unknown number N gives
  // just "error N".
  return words.empty() ? code : WideToUtf8(words) + " (" + code + ")";
}

std::string SystemWords(unsigned long error) {
  const std::wstring words = Words(error);
  return words.empty() ? "error " + std::to_string(error) : WideToUtf8(words);
}

}  // namespace vx::platform
