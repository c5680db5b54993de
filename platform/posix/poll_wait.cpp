/*
 * Waits in poll() on the descriptor and the cancel event together, working out the time left from
 * one fixed deadline on each pass.
 */
#include "platform/posix/poll_wait.h"

#include <poll.h>

#include <cerrno>

namespace vx::platform {

PollOutcome PollWithCancel(int fd, short events, const CancelEvent& cancel,
                           std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const bool bounded = limit.count() >= 0;
  const Clock::time_point deadline =
      Clock::now() + (bounded ? limit : std::chrono::milliseconds(0));
  while (true) {
    if (cancel.IsRaised()) return PollOutcome::Cancelled;
    int timeout = -1;
    if (bounded) {
      // Rounded up: with 0.4 ms left, poll gets 1, where 0 would report TimedOut before the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    pollfd fds[2] = {{fd, events, 0}, {cancel.fd(), POLLIN, 0}};
    const int count = ::poll(fds, cancel.valid() ? 2 : 1, timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      return PollOutcome::Failed;
    }
    // Checked before the count, so cancelling wins over a descriptor that became ready or a limit
    // that ran out.
    if (cancel.IsRaised()) return PollOutcome::Cancelled;
    if (count == 0) return PollOutcome::TimedOut;
    if (fds[0].revents != 0) return PollOutcome::Ready;
  }
}

}  // namespace vx::platform
