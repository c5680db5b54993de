#pragma once
// Typed registry values as Windows stores them: string data in UTF-16LE with its terminating NUL
// counted in the size, a DWORD as four little-endian bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

enum class RegistryValueType : std::uint32_t {
  None = 0,          // REG_NONE
  String = 1,        // REG_SZ
  ExpandString = 2,  // REG_EXPAND_SZ
  Binary = 3,        // REG_BINARY
  Dword = 4,         // REG_DWORD
  MultiString = 7,   // REG_MULTI_SZ
  Qword = 11,        // REG_QWORD
};

struct RegistryValue {
  RegistryValueType type = RegistryValueType::None;
  std::vector<std::uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

RegistryValue StringValue(std::string_view utf8);
RegistryValue MultiStringValue(const std::vector<std::string>& utf8Items);
RegistryValue DwordValue(std::uint32_t value);

// The text of string data up to its first NUL.
std::string DecodeStringData(const std::vector<std::uint8_t>& data);
// The strings of multi-string data up to the empty one that ends the list.
std::vector<std::string> DecodeMultiStringData(const std::vector<std::uint8_t>& data);

std::u16string Utf8ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD, as WideCharToMultiByte writes them.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vx::platform
