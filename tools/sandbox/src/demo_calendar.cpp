/*
 * Writes a UTC date and hour counted from the current day, so that demo dates move along with the
 * calendar.
 */
#include "sandbox/demo_calendar.h"

#include <chrono>
#include <cstdio>

namespace vx::sandbox {

std::string demoDay(int daysFromToday, int hour) {
    using namespace std::chrono;
    // Flooring to whole days drops the time of day, and adding days here carries over month ends:
    // January 31 plus 1 is February 1.
    const sys_days day = floor<days>(system_clock::now()) + days(daysFromToday);
    const year_month_day date(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:00:00Z", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), hour);
    return text;
}

} // namespace vx::sandbox
