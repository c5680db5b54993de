#pragma once
// Reading a whole file that did not come from this process, never more of it than a bound: a file
// past the bound is damaged content, not something to hold in memory. The open never waits
// (outside_file.h): whatever lies in the file's place, the read ends.
#include <cstdint>
#include <filesystem>
#include <string>

#include "bounded_input/outside_file.h"

namespace vx {

struct BoundedFile {
    enum class Status { read, missing, tooLarge, failed };
    Status status = Status::failed;
    // The whole file when read.
    std::string bytes;
    // The system's reason, or what lies there instead of a regular file, when failed.
    std::string why;
};

// Opens `file` (following a link unless told) and reads it whole when it holds at most
// `maxBytes`; past that it stops at once and answers tooLarge. Anything but a regular file (a
// FIFO, a socket, a device, a folder) fails at once. Any thread.
BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes,
                            OutsideFile::Links links = OutsideFile::Links::follow);
// The same for a file opened already, from where its reads stand.
BoundedFile readBoundedFile(OutsideFile& file, std::uintmax_t maxBytes);
// The first `maxBytes` of `file`, or all of it when it is shorter: never tooLarge.
BoundedFile readBoundedFileStart(const std::filesystem::path& file, std::uintmax_t maxBytes);

}  // namespace vx
