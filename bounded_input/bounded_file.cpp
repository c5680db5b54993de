#include "bounded_input/bounded_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vx {

BoundedFile readBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
    BoundedFile result;
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int error = errno;
        std::error_code ignored;
        if (!std::filesystem::exists(file, ignored) && !ignored) {
            result.status = BoundedFile::Status::missing;
            return result;
        }
        result.why = error != 0 ? std::generic_category().message(error) : "cannot be opened";
        return result;
    }
    char chunk[65536];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto got = static_cast<std::size_t>(in.gcount());
        if (result.bytes.size() + got > maxBytes) {
            result.bytes.clear();
            result.status = BoundedFile::Status::tooLarge;
            return result;
        }
        result.bytes.append(chunk, got);
    }
    if (in.bad()) {
        result.bytes.clear();
        result.why = "could not be read";
        return result;
    }
    result.status = BoundedFile::Status::read;
    return result;
}

}  // namespace vx
