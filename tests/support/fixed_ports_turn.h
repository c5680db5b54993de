#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx::test {

// The machine-wide lock that tests serving on the endpoint set's fixed loopback ports hold while
// they do, so that they take turns with every other run of the suite on this machine, whoever
// runs it. A lock needs no right to write its file, so the file is opened for reading: a user
// other than the one who made it takes turns on it too. No turn is no run: a turn that cannot be
// had throws, which fails the test instead of letting it meet another run's ports.
class FixedPortsTurn {
public:
    static constexpr const char* kLockFile = "/tmp/veltrix-sandbox-ports.lock";

    explicit FixedPortsTurn(const std::string& file = kLockFile) {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0 && errno == ENOENT) {
            fd_ = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            // Readable by everyone whatever the umask of the one who made it.
            if (fd_ >= 0) ::fchmod(fd_, 0644);
            if (fd_ < 0 && errno == EEXIST) fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd_ < 0) fail(file, "cannot be opened");
        int locked;
        do {
            locked = ::flock(fd_, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
            fail(file, "cannot be locked");
        }
    }
    ~FixedPortsTurn() { ::close(fd_); }
    FixedPortsTurn(const FixedPortsTurn&) = delete;
    FixedPortsTurn& operator=(const FixedPortsTurn&) = delete;

private:
    [[noreturn]] static void fail(const std::string& file, const char* what) {
        throw std::runtime_error("the fixed ports' lock " + file + " " + what + ": " + std::strerror(errno));
    }
    int fd_ = -1;
};

}  // namespace vx::test
