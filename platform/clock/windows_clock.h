/*
 * Declares the stateless Win32 clock; reading and waiting need no set-up call first.
 */
#pragma once

#include "platform/clock/clock.h"

namespace vx::platform {

class WindowsClock final : public Clock {
 public:
  LocalTime LocalNow() override;
  std::uint64_t TickCountMs() override;
  void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace vx::platform
