/*
 * Makes the host's pipes and the reader and writer that work on them. Reads and writes first wait
 * in poll beside a cancel event, so Cancel can end a blocked call from another thread. Each
 * factory keeps one end for the host object and wraps the other as a LinuxChildPipeEnd for the
 * launch.
 */
#include "platform/process/linux_pipes.h"

#include <fcntl.h>
#include <poll.h>

#include <cerrno>

#include "platform/posix/cancel_event.h"
#include "platform/posix/poll_wait.h"
#include "platform/posix/sigpipe_guard.h"

namespace vx::platform {
namespace {

class LinuxPipeReader final : public PipeReader {
 public:
  explicit LinuxPipeReader(UniqueFd fd) : fd_(std::move(fd)) {}

  // Returns 0 alike for a cancel, an error and the end, which comes once every copy of the write
  // end is closed.
  std::size_t Read(char* buffer, std::size_t size) override {
    while (true) {
      if (PollWithCancel(fd_.get(), POLLIN, cancel_, kWaitForever) != PollOutcome::Ready) return 0;
      const ssize_t count = ::read(fd_.get(), buffer, size);
      if (count >= 0) return static_cast<std::size_t>(count);
      if (errno != EINTR && errno != EAGAIN) return 0;
    }
  }

  void Cancel() override { cancel_.Raise(); }

 private:
  UniqueFd fd_;
  CancelEvent cancel_;
};

class LinuxPipeWriter final : public PipeWriter {
 public:
  explicit LinuxPipeWriter(UniqueFd fd) : fd_(std::move(fd)) {}

  bool WriteAll(std::string_view bytes) override {
    if (!fd_) return false;
    SigpipeGuard guard;
    std::size_t written = 0;
    while (written < bytes.size()) {
      if (PollWithCancel(fd_.get(), POLLOUT, cancel_, kWaitForever) != PollOutcome::Ready) {
        return false;
      }
      // The descriptor does not block, so a write may take only a part: of 100000 bytes, 65536 may
      // go first, and the next round sends the 34464 left.
      const ssize_t count = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
      if (count < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      written += static_cast<std::size_t>(count);
    }
    return true;
  }

  // Lets the child see the end of its input, and makes a later WriteAll fail at its first check.
  void Close() override { fd_.reset(); }
  void Cancel() override { cancel_.Raise(); }

 private:
  UniqueFd fd_;
  CancelEvent cancel_;
};

struct FdPair {
  UniqueFd read;
  UniqueFd write;
};

std::optional<FdPair> MakePipe() {
  int fds[2];
  // Setting close-on-exec in the same call leaves no moment in which another thread's launch could
  // pass the descriptors on.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return FdPair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::optional<OutputPipe> MakeLinuxOutputPipe() {
  auto pipe = MakePipe();
  if (!pipe) return std::nullopt;
  return OutputPipe{std::make_shared<LinuxPipeReader>(std::move(pipe->read)),
                    std::make_unique<LinuxChildPipeEnd>(std::move(pipe->write))};
}

std::optional<InputPipe> MakeLinuxInputPipe() {
  auto pipe = MakePipe();
  // Non-blocking, so that a cancel is seen between two chunks of a long write.
  if (!pipe || ::fcntl(pipe->write.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
  // A configuration of megabytes then crosses in a few rounds instead of one per 64 KiB; where
  // the system allows less, the pipe keeps its default.
  ::fcntl(pipe->write.get(), F_SETPIPE_SZ, 1 << 20);
  return InputPipe{std::make_unique<LinuxChildPipeEnd>(std::move(pipe->read)),
                   std::make_shared<LinuxPipeWriter>(std::move(pipe->write))};
}

}  // namespace vx::platform
