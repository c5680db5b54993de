#pragma once
// Anonymous pipes on Linux: close-on-exec descriptors, so a child gets only the ends it is
// created with; the host's reads and writes wait in poll() beside a cancel event.

#include <optional>

#include "platform/posix/unique_fd.h"
#include "platform/process/process_launcher.h"

namespace vx::platform {

class LinuxChildPipeEnd final : public ChildPipeEnd {
 public:
  explicit LinuxChildPipeEnd(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

std::optional<OutputPipe> MakeLinuxOutputPipe();
std::optional<InputPipe> MakeLinuxInputPipe();

}  // namespace vx::platform
