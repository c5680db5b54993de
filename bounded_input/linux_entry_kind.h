#pragma once
// What lies at a name in place of a regular file, as a line names it ("a folder", "a FIFO", ...).

#include <sys/stat.h>

#include <string>

namespace vx {

inline std::string entryKindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "an entry of another kind";
}

}  // namespace vx
