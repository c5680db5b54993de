#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vx {

// A Unicode scalar value: at most U+10FFFF and no surrogate.
bool isScalarValue(char32_t codePoint);

// Strict decoding: none for overlong forms, surrogates, values above U+10FFFF or cut sequences.
std::optional<std::u32string> decodeUtf8(std::string_view text);

// Decodes the code point at `pos` and advances `pos` past it; an invalid byte yields U+FFFD and
// advances by one, so every text can be walked.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// Encodes scalar values; anything else is written as U+FFFD, so the result is always valid.
std::string encodeUtf8(std::u32string_view codePoints);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace vx
