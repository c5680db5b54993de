#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/time/local_time.h"

namespace vx {

// Reads an ISO-8601 date or date-time in the RFC 3339 profile:
//   2026-12-15T08:23:15Z   2026-12-15t08:23:15.123456z   2026-12-15T11:23:15+03:00
//   2026-12-15T02:53:15-0530   2026-12-15 08:23   2026-12-15 (local midnight)
// A text without a zone is local time, as ISO-8601 reads it: of the system's zone, or of the zone
// whose offset at an instant `localOffset` gives (a wall time that a daylight-saving change skips or
// repeats gets one of the two offsets around it). Fractions keep microseconds (further
// digits are cut). Rejects anything else: other separators, surrounding blanks, out-of-range fields
// (month 13, Feb 30, hour 24, second 60, offset hour 24), and instants the system clock cannot hold.
using ZoneOffset = std::function<std::chrono::seconds(std::chrono::system_clock::time_point)>;
std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text);
std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text,
                                                                      const ZoneOffset& localOffset);

// "2026-12-15T08:23:15.123Z"; three more digits when the microseconds are not zero
// ("2026-12-15T08:23:15.123456Z"). Sub-microsecond parts are dropped.
std::string formatIsoUtc(std::chrono::system_clock::time_point at);

// "2026-12-15 11:23:15".
std::string formatLocalDateTime(LocalTime at);

}  // namespace vx
