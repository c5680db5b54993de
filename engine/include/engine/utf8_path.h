#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vx::engine {

// Paths travel as UTF-8 text. On Windows the narrow std::filesystem conversions (a path from
// std::string, path::string()) use the ANSI code page instead, so a folder such as
// "C:\Users\Иван" would name another path or none; these two always read and write UTF-8.
std::filesystem::path pathFromUtf8(std::string_view text);
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace vx::engine
