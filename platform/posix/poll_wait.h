#pragma once

#include <chrono>

#include "platform/posix/cancel_event.h"

namespace vx::platform {

inline constexpr std::chrono::milliseconds kNoLimit{-1};

enum class PollOutcome { Ready, TimedOut, Cancelled, Failed };

// Waits until `fd` reports one of `events` (or an error or hang-up), the limit passes (kNoLimit
// waits without one) or `cancel` is raised; a negative `fd` waits for the other two only.
// Restarts after signals without extending the limit.
PollOutcome PollWithCancel(int fd, short events, const CancelEvent& cancel,
                           std::chrono::milliseconds limit);

}  // namespace vx::platform
