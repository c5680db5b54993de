#pragma once
// Reading a whole file that did not come from this process, never more of it than a bound: a file
// past the bound is damaged content, not something to hold in memory.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vx {

struct BoundedFile {
    enum class Status { read, missing, tooLarge, failed };
    Status status = Status::failed;
    // The whole file when read.
    std::string bytes;
    // The system's reason when failed.
    std::string why;
};

// Opens `file` (following a link) and reads it whole when it holds at most `maxBytes`; past that
// it stops at once and answers tooLarge. Any thread.
BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

}  // namespace vx
