#include "bounded_input/outside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "bounded_input/linux_entry_kind.h"

namespace vx {
namespace {

std::string systemReason(int error) { return std::generic_category().message(error); }

// What lies at a name instead of a regular file, for the line that refuses it.
std::string kindOf(mode_t mode) { return "it is " + entryKindOf(mode) + ", no regular file"; }

}  // namespace

OutsideFile OutsideFile::open(const std::filesystem::path& file, Links links) {
    return openAt(AT_FDCWD, file.string(), links);
}

OutsideFile OutsideFile::openAt(int folder, const std::string& name, Links links) {
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and a device never
    // becomes the process's terminal. It stays set: a regular file reads the same with it.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == Links::refuse ? O_NOFOLLOW : 0);
    const int fd = ::openat(folder, name.c_str(), flags);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return {Status::missing, systemReason(error)};
        if (error == ELOOP && links == Links::refuse) return {Status::notRegular, "it is a link, which is not followed"};
        // What a socket, or a device without its driver, answers an open.
        if (error == ENXIO || error == EOPNOTSUPP) return {Status::notRegular, "it is a socket or a device, no regular file"};
        return {Status::failed, systemReason(error)};
    }
    OutsideFile opened(Status::opened, {});
    opened.handle_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        opened.close();
        return {Status::failed, systemReason(error)};
    }
    if (!S_ISREG(st.st_mode)) {
        opened.close();
        return {Status::notRegular, kindOf(st.st_mode)};
    }
    return opened;
}

OutsideFile::OutsideFile(OutsideFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), status_(other.status_), why_(std::move(other.why_)) {}

OutsideFile& OutsideFile::operator=(OutsideFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
        status_ = other.status_;
        why_ = std::move(other.why_);
    }
    return *this;
}

OutsideFile::~OutsideFile() { close(); }

void OutsideFile::close() {
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
}

std::ptrdiff_t OutsideFile::read(char* buffer, std::size_t size) {
    if (handle_ < 0) return -1;
    for (;;) {
        const ssize_t got = ::read(handle_, buffer, size);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        why_ = systemReason(errno);
        return -1;
    }
}

}  // namespace vx
