/*
 * Keeps time as two counters, wall milliseconds since 1970-01-01 and a tick count, which move only
 * when a test or a sleeping caller moves them. SetLocalTime packs a date into the wall counter and
 * LocalNow unpacks it through the two calendar helpers. Advance and Sleep move both counters
 * together, but only Sleep is counted and runs the hook. One mutex guards all of this state.
 */
#include "platform/clock/fake_clock.h"

namespace vx::platform {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, so that a leap day falls at the end. 2024-01-02 becomes year
  // 2023 with yoe 23, doy 307 and doe 8707, which gives 5 * 146097 + 8707 - 719468 = 19724 days.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. Day 19724 gives doe 8707, and (8707 - 5) / 365
  // = 23; then doy is 307, mp 10, and the date is 2024-01-02 again.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

FakeClock::FakeClock() { SetLocalTime(LocalTime{2024, 1, 2, 3, 4, 5, 6}); }

void FakeClock::SetLocalTime(const LocalTime& t) {
  std::lock_guard lock(mutex_);
  // Sets the wall counter only; the tick count keeps its value, as setting a clock does not change
  // the time elapsed.
  wallMs_ = ((DaysFromCivil(t.year, t.month, t.day) * 24 + t.hour) * 60 + t.minute) * 60'000 +
            t.second * 1000 + t.millisecond;
}

void FakeClock::Advance(std::chrono::milliseconds duration) {
  std::lock_guard lock(mutex_);
  wallMs_ += duration.count();
  tickMs_ += static_cast<std::uint64_t>(duration.count());
}

void FakeClock::OnSleep(std::function<void(std::chrono::milliseconds)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

int FakeClock::SleepCount() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

LocalTime FakeClock::LocalNow() {
  std::lock_guard lock(mutex_);
  LocalTime t;
  std::int64_t days = wallMs_ / 86'400'000;
  // For the starting time of 03:04:05.006 the rest is 11,045,006 ms, which splits into 3 h, 4 min,
  // 5 s and 6 ms.
  std::int64_t rest = wallMs_ % 86'400'000;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::uint64_t FakeClock::TickCountMs() {
  std::lock_guard lock(mutex_);
  return tickMs_;
}

void FakeClock::Sleep(std::chrono::milliseconds duration) {
  std::function<void(std::chrono::milliseconds)> hook;
  {
    std::lock_guard lock(mutex_);
    ++sleeps_;
    wallMs_ += duration.count();
    tickMs_ += static_cast<std::uint64_t>(duration.count());
    // Copied under the lock but run after it is released, so the hook may read, advance or replace
    // the hook of this same clock.
    hook = hook_;
  }
  if (hook) hook(duration);
}

}  // namespace vx::platform
