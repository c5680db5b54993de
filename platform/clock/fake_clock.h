#pragma once
// Test double: a clock that never waits. Sleep advances both the tick count and the wall clock
// and then runs the test's hook, so a loop that sleeps can be watched step by step.

#include <functional>
#include <mutex>

#include "platform/clock/clock.h"

namespace vx::platform {

class FakeClock final : public Clock {
 public:
  FakeClock();

  // Wall time shown as local time (the fake has no time zone).
  void SetLocalTime(const LocalTime& time);
  void Advance(std::chrono::milliseconds duration);
  void OnSleep(std::function<void(std::chrono::milliseconds)> hook);
  int SleepCount() const;

  LocalTime LocalNow() override;
  std::uint64_t TickCountMs() override;
  void Sleep(std::chrono::milliseconds duration) override;

 private:
  mutable std::mutex mutex_;
  std::int64_t wallMs_;
  std::uint64_t tickMs_ = 1'000'000;
  int sleeps_ = 0;
  std::function<void(std::chrono::milliseconds)> hook_;
};

}  // namespace vx::platform
