#include "platform/environment/windows_environment.h"

#include <windows.h>
// windows.h names ExpandEnvironmentStringsW after the method this class overrides.
#undef ExpandEnvironmentStrings

#include "platform/win32api/wide_text.h"

namespace vx::platform {

std::string WindowsEnvironment::ExpandEnvironmentStrings(std::string_view text) {
  const std::wstring source = Utf8ToWide(text);
  if (source.empty()) return std::string(text);
  // The answer counts the terminating NUL; the size asked for grows to what the call reports.
  auto expanded = GrowingTextQuery(
      [&](wchar_t* buffer, unsigned long size) -> unsigned long {
        const DWORD needed = ::ExpandEnvironmentStringsW(source.c_str(), buffer, size);
        if (needed == 0) return 0;
        return needed <= size ? needed - 1 : needed;
      },
      static_cast<unsigned long>(source.size() + 64), 1u << 20);
  return expanded ? WideToUtf8(*expanded) : std::string(text);
}

}  // namespace vx::platform
