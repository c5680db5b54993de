/*
 * Reads an opened file into memory in chunks of up to 64 KiB, under a byte bound that is either an
 * error to pass or just the place to stop. The public functions differ in who opens the file and
 * which of the two they choose; one loop does the rest. Failures come back as a status, with the
 * bytes left empty.
 */
#include "bounded_input/bounded_file.h"

#include <algorithm>
#include <cstdint>

namespace vx {
namespace {

enum class PastBound { tooLarge, stop };

BoundedFile readUpTo(OutsideFile& file, std::uintmax_t maxBytes, PastBound past) {
    BoundedFile result;
    if (file.status() != OutsideFile::Status::opened) {
        result.status = file.status() == OutsideFile::Status::missing ? BoundedFile::Status::missing : BoundedFile::Status::failed;
        result.why = file.why();
        return result;
    }
    char chunk[65536];
    for (;;) {
        // One byte past the bound tells a file that is too large from one that just fills it.
        std::uintmax_t room = maxBytes - result.bytes.size();
        // For a bound of 10, room starts at 11: a 10-byte file gives 10 bytes and then its end,
        // while an 11-byte one gives 11 and is refused. The largest value stays as it is, since
        // one more would wrap to 0.
        if (past == PastBound::tooLarge && room != UINTMAX_MAX) ++room;
        if (room == 0) break;
        const std::ptrdiff_t got = file.read(chunk, static_cast<std::size_t>(std::min<std::uintmax_t>(room, sizeof chunk)));
        if (got < 0) {
            // The status is still failed by default; the part already read is dropped so that it
            // can't pass for the whole.
            result.bytes.clear();
            result.why = file.why();
            return result;
        }
        if (got == 0) break;
        if (result.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
            result.bytes.clear();
            result.status = BoundedFile::Status::tooLarge;
            return result;
        }
        result.bytes.append(chunk, static_cast<std::size_t>(got));
    }
    result.status = BoundedFile::Status::read;
    return result;
}

}  // namespace

BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes, OutsideFile::Links links) {
    OutsideFile opened = OutsideFile::open(file, links);
    return readUpTo(opened, maxBytes, PastBound::tooLarge);
}

BoundedFile readBoundedFile(OutsideFile& file, std::uintmax_t maxBytes) { return readUpTo(file, maxBytes, PastBound::tooLarge); }

BoundedFile readBoundedFileStart(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    OutsideFile opened = OutsideFile::open(file);
    return readUpTo(opened, maxBytes, PastBound::stop);
}

}  // namespace vx
