/*
 * Writes one line to whatever standard error is at the moment of the call, as UTF-16 to a console
 * and as bytes elsewhere; failures are dropped silently.
 */
#include <windows.h>

#include <string>

#include "platform/console/standard_error.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {

void WriteStandardErrorLine(std::string_view line) {
  const HANDLE target = ::GetStdHandle(STD_ERROR_HANDLE);
  if (!target || target == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD written = 0;
  // GetConsoleMode succeeds only for a console handle, which tells a console from a file or a
  // pipe.
  if (::GetConsoleMode(target, &mode)) {
    // Bytes would be read in the console's code page, the OEM one, not as UTF-8.
    const std::wstring text = Utf8ToWide(line) + L"\r\n";
    ::WriteConsoleW(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  const std::string bytes = std::string(line) + "\r\n";
  // A pipe may take only part of the bytes, so the rest is offered again; a write of zero bytes
  // ends the loop, which would otherwise spin.
  for (std::size_t at = 0; at < bytes.size(); at += written) {
    if (!::WriteFile(target, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                     nullptr) ||
        written == 0) {
      return;
    }
  }
}

}  // namespace vx::platform
