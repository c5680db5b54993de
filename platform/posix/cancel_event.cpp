#include "platform/posix/cancel_event.h"

#include <sys/eventfd.h>

#include <cstdint>

namespace vx::platform {

CancelEvent::CancelEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CancelEvent::Raise() {
  raised_.store(true);
  if (!fd_) return;
  const std::uint64_t one = 1;
  // The counter only grows; a full counter still reads as raised.
  [[maybe_unused]] ssize_t ignored = ::write(fd_.get(), &one, sizeof one);
}

}  // namespace vx::platform
