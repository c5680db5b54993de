#pragma once
// UTF-8 at the host's side, UTF-16 at the Win32 side.

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar writes it.
std::wstring Utf8ToWide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// The form that passes the 260-character limit ("\\?\C:\..." or "\\?\UNC\server\share\..."),
// made absolute first; separators become backslashes. Empty for an empty path.
std::wstring LongPath(const std::filesystem::path& path);

// A buffer-sized Win32 text query asked again with the size it reports, so no answer is cut at a
// fixed length: `call(buffer, size)` returns the characters written, or the size needed when
// that is larger than `size`, or 0 on failure. Empty on failure.
template <typename Call>
std::optional<std::wstring> GrowingTextQuery(Call call, unsigned long first = 260,
                                             unsigned long most = 32768) {
  std::wstring buffer(first, L'\0');
  while (true) {
    const unsigned long got = call(buffer.data(), static_cast<unsigned long>(buffer.size()));
    if (got == 0) return std::nullopt;
    if (got < buffer.size()) {
      buffer.resize(got);
      return buffer;
    }
    if (buffer.size() >= most) return std::nullopt;
    buffer.resize(std::min<unsigned long>(std::max<unsigned long>(got + 1, buffer.size() * 2), most));
  }
}

}  // namespace vx::platform
