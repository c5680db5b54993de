/*
 * Formats a single clock reading, so all fields of a stamp belong to the same moment.
 */
#include "core_host/timestamp.h"

#include <cstdio>

namespace vx::host {

std::string FormatTimestamp(platform::Clock& clock, bool fileStamp) {
  const platform::LocalTime t = clock.LocalNow();
  // The longer form takes 23 characters plus the terminator for a four-digit year.
  char text[40];
  if (fileStamp) {
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
  }
  return text;
}

}  // namespace vx::host
