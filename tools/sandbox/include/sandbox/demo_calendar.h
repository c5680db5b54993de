#pragma once

#include <string>

namespace vx::sandbox {

// The demo accounts' dates, counted in days from the day of the answer (UTC), so that an active
// subscription never runs out and an expired one always lies behind, whenever the sandbox runs.
// Each is an ISO-8601 UTC time, "YYYY-MM-DDThh:00:00Z", the same all day long.
std::string demoDay(int daysFromToday, int hour = 0);

// The days a demo subscription still runs; the Full VPN account's issued configuration and its
// entitlement name the same day.
inline constexpr int kDemoFullVpnDaysLeft = 30;
inline constexpr int kDemoTrialDaysLeft = 5;

} // namespace vx::sandbox
