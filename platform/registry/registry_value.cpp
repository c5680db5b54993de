/*
 * Converts between UTF-8 text and the byte form of registry values. The builders turn text into
 * UTF-16 units, then into bytes with the terminators added; the decoders reassemble the units, cut
 * them at NULs and return UTF-8. Malformed input yields replacement characters instead of an
 * error. The decoders see bytes only, so the caller has to check the value's type first.
 */
#include "platform/registry/registry_value.h"

namespace vx::platform {
namespace {

// Writes the low byte first whatever the machine's byte order: 0x20AC becomes AC 20.
void AppendUtf16(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xff));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
}

// An odd last byte is dropped: three bytes give one unit.
std::u16string Units(const std::vector<std::uint8_t>& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  return units;
}

// Picks one to four bytes by the size of the code point; U+20AC falls in the third range and gives
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The high bits of the first byte tell the sequence length; 0 marks a byte that cannot start
    // one, such as a stray continuation byte.
    int length = lead < 0x80         ? 1
                 : (lead >> 5) == 6  ? 2
                 : (lead >> 4) == 14 ? 3
                 : (lead >> 3) == 30 ? 4
                                     : 0;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1f
                  : length == 3 ? lead & 0x0f
                                : lead & 0x07;
    // Checked before the loop so that a sequence cut off by the end of the text is not read past
    // it.
    bool valid = length != 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xc0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3f);
    }
    if (!valid || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
      out.push_back(u'\xfffd');
      // Moves on by one byte only, so the next byte is tried as a start of its own. A cut-off E2
      // 82 thus gives two replacement characters.
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into a surrogate pair: U+1F600 leaves 0xF600, which gives
      // D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xd800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(length);
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < utf16.size() && utf16[i + 1] >= 0xdc00 &&
        utf16[i + 1] <= 0xdfff) {
      AppendUtf8(out, 0x10000 + ((unit - 0xd800) << 10) + (utf16[i + 1] - 0xdc00));
      // The low surrogate has been used up with the high one; without this step it would be
      // written again as unpaired.
      ++i;
    } else if (unit >= 0xd800 && unit <= 0xdfff) {
      AppendUtf8(out, 0xfffd);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

RegistryValue StringValue(std::string_view utf8) {
  RegistryValue value{RegistryValueType::String, {}};
  AppendUtf16(value.data, Utf8ToUtf16(utf8));
  // The explicit length of 1 is needed, since a view made from the literal alone would stop at the
  // NUL and be empty.
  AppendUtf16(value.data, std::u16string_view(u"\0", 1));
  return value;
}

// Items "a" and "b" become a, NUL, b, NUL, NUL. Items must not be empty, because an empty one
// reads back as the end of the list.
RegistryValue MultiStringValue(const std::vector<std::string>& utf8Items) {
  RegistryValue value{RegistryValueType::MultiString, {}};
  for (const auto& item : utf8Items) {
    AppendUtf16(value.data, Utf8ToUtf16(item));
    AppendUtf16(value.data, std::u16string_view(u"\0", 1));
  }
  AppendUtf16(value.data, std::u16string_view(u"\0", 1));
  return value;
}

RegistryValue DwordValue(std::uint32_t number) {
  return RegistryValue{
      RegistryValueType::Dword,
      {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
       static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

std::string DecodeStringData(const std::vector<std::uint8_t>& data) {
  std::u16string units = Units(data);
  // Without a NUL, find returns npos and substr takes the whole text.
  return Utf16ToUtf8(std::u16string_view(units).substr(0, units.find(u'\0')));
}

std::vector<std::string> DecodeMultiStringData(const std::vector<std::uint8_t>& data) {
  std::vector<std::string> items;
  std::u16string units = Units(data);
  std::u16string_view rest = units;
  while (!rest.empty()) {
    std::size_t end = rest.find(u'\0');
    std::u16string_view item = rest.substr(0, end);
    if (item.empty()) break;
    items.push_back(Utf16ToUtf8(item));
    // A last string that lacks its NUL is still kept.
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return items;
}

}  // namespace vx::platform
