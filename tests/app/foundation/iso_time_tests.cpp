/*
 * Checks the reading and writing of ISO date-times against instants computed with the chrono
 * calendar. Parsing is tested first with texts that name their zone, then with texts that take it
 * from the system or from a function given by the caller. Formatting comes last and leans on the
 * parser for its inputs, so a parser fault can show up there as well. Instants are compared as
 * microseconds since the epoch, negative before 1970.
 */
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/system_zone.h"
#include "tests/support/time_zone.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// Microseconds since the epoch, for readable expectations.
std::int64_t micros(system_clock::time_point at) { return duration_cast<microseconds>(at.time_since_epoch()).count(); }

// Builds the expected instant from calendar arithmetic, independently of the parser under test.
// The microseconds are added last, to a count that may be negative, so the date must be a valid
// one and the time is plain UTC.
std::int64_t utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0, std::int64_t us = 0) {
    const auto day = sys_days(year_month_day(year(y), month(m), std::chrono::day(d)));
    return duration_cast<microseconds>(day.time_since_epoch() + hours(hh) + minutes(mm) + seconds(ss)).count() + us;
}

struct Case {
    const char* text;
    std::optional<std::int64_t> expected;  // none: rejected
};

// Accepted rows show how an offset is removed: 02:53:15-0530 is 02:53:15 plus 5h 30min, so
// 08:23:15Z, and 00:30+01:00 falls on the day before. Digits after the sixth of a fraction are cut
// off, not rounded. Half a second before the epoch is -500000. Years 9999 and 0000 are well-formed
// but do not fit: a 64-bit count of nanoseconds reaches about 292 years either side of 1970.
TEST(IsoTime, ParsesTheRfc3339FormsAndRejectsEverythingElse) {
    const Case cases[] = {
        // Valid: zones, fractions, case, separators, short forms.
        {"2026-12-15T08:23:15Z", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15t08:23:15z", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15 08:23:15Z", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15T08:23:15.123Z", utc(2026, 12, 15, 8, 23, 15, 123000)},
        {"2026-12-15T08:23:15.123456Z", utc(2026, 12, 15, 8, 23, 15, 123456)},
        {"2026-12-15T08:23:15.1234567891Z", utc(2026, 12, 15, 8, 23, 15, 123456)},
        {"2026-12-15T08:23:15.5Z", utc(2026, 12, 15, 8, 23, 15, 500000)},
        {"2026-12-15T11:23:15+03:00", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15T02:53:15-0530", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15T11:23:15+03", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15T08:23:15-00:00", utc(2026, 12, 15, 8, 23, 15)},
        {"2026-12-15T00:30:00+01:00", utc(2026, 12, 14, 23, 30)},
        {"2024-02-29T23:59:59.999999Z", utc(2024, 2, 29, 23, 59, 59, 999999)},
        {"2000-02-29T00:00:00Z", utc(2000, 2, 29)},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59.5Z", -500000},
        // Invalid: fields out of range.
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-00-10T00:00:00Z", std::nullopt},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"1900-02-29T00:00:00Z", std::nullopt},
        {"2026-12-00T00:00:00Z", std::nullopt},
        {"2026-12-15T24:00:00Z", std::nullopt},
        {"2026-12-15T23:60:00Z", std::nullopt},
        {"2026-12-15T23:59:60Z", std::nullopt},
        {"2026-12-15T08:23:15+24:00", std::nullopt},
        {"2026-12-15T08:23:15+03:60", std::nullopt},
        // Invalid: outside what the clock can hold.
        {"9999-12-31T23:59:59Z", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        // Invalid: malformed.
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"2026-12-15T", std::nullopt},
        {"2026-12-15Z", std::nullopt},
        {"2026-12-15T08:23:15.Z", std::nullopt},
        {"2026-12-15T08:23:15,5Z", std::nullopt},
        {"2026-12-15T8:23:15Z", std::nullopt},
        {"2026-12-15T08:23:1Z", std::nullopt},
        {"2026-1-15T08:23:15Z", std::nullopt},
        {"26-12-15T08:23:15Z", std::nullopt},
        {"+2026-12-15T08:23:15Z", std::nullopt},
        {"20261215T082315Z", std::nullopt},
        {"2026-12-15T08:23:15ZZ", std::nullopt},
        {"2026-12-15T08:23:15Z ", std::nullopt},
        {" 2026-12-15T08:23:15Z", std::nullopt},
        {"2026-12-15T08:23:15+3:00", std::nullopt},
        {"2026-12-15T08:23:15+03:0", std::nullopt},
        {"2026-12-15T08:23:15+03:00:00", std::nullopt},
        {"2026-12-15X08:23:15Z", std::nullopt},
        {"2026-12-15T08:23:15 UTC", std::nullopt},
        {"2026-12-15T99999999999999999999:00Z", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = vx::parseIsoDateTime(c.text);
        if (c.expected) {
            // Stops the test here, since the next line dereferences the optional.
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(micros(*parsed), *c.expected) << c.text;
        } else {
            EXPECT_FALSE(parsed.has_value()) << c.text;
        }
    }
    // The explicit length, 20 characters of date, the NUL and 4 of junk, keeps the tail in the
    // string. Built from the literal alone it would end at the NUL and be a valid date.
    const std::string withNul("2026-12-15T08:23:15Z\0junk", 25);
    EXPECT_FALSE(vx::parseIsoDateTime(withNul).has_value());
}

// Without a zone in the text the local offset at that date is subtracted. A zone in the text wins
// over both the system's and the caller's.
TEST(IsoTime, ReadsATextWithoutZoneAsLocalTime) {
    struct ZoneCase {
        const char* zone;  // POSIX TZ text
        const char* text;
        std::int64_t expected;
    };
    // POSIX zone texts count hours west of UTC, so WST5 is UTC-5 and MSK-3 is UTC+3. Local 23:30
    // in WST5 is therefore 04:30 UTC on the next day, and midnight in MSK-3 is 21:00 UTC on the
    // day before. The CET rows use one zone with two offsets: noon is 11:00 UTC in January and
    // 10:00 UTC in July.
    const ZoneCase cases[] = {
        // West of UTC a bare date is the local midnight, hours after the UTC one.
        {"WST5", "2026-03-10", utc(2026, 3, 10, 5)},
        {"WST5", "2026-03-10T23:30", utc(2026, 3, 11, 4, 30)},
        {"MSK-3", "2026-03-07", utc(2026, 3, 6, 21)},
        {"MSK-3", "2026-03-07 09:05:00.25", utc(2026, 3, 7, 6, 5, 0, 250000)},
        // Daylight saving: the offset in force at that date.
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-01-15T12:00:00", utc(2026, 1, 15, 11)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-15T12:00:00", utc(2026, 7, 15, 10)},
        // A text that names its zone is not touched by the local one.
        {"WST5", "2026-03-10T00:00:00Z", utc(2026, 3, 10)},
        {"WST5", "2026-03-10T03:00:00+03:00", utc(2026, 3, 10)},
        {"UTC0", "2026-12-15T08:23:15", utc(2026, 12, 15, 8, 23, 15)},
    };
    for (const ZoneCase& c : cases) {
        // Lives for one pass of the loop, so each row is parsed under its own zone.
        const vx::test::ScopedTimeZone zone(c.zone);
        const auto parsed = vx::parseIsoDateTime(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.zone << " " << c.text;
        EXPECT_EQ(micros(*parsed), c.expected) << c.zone << " " << c.text;
    }
    {
        // The local time of the system is the one its clock reports.
        const vx::test::ScopedTimeZone zone("MSK-3");
        EXPECT_EQ(vx::systemLocalOffset(system_clock::now()), 3h);
    }
    // A zone given by the caller instead of the system's, as a clock's offset.
    const auto plusFive = [](system_clock::time_point) { return seconds(5h); };
    // Midnight at UTC+5 is 19:00 UTC on the day before.
    EXPECT_EQ(micros(*vx::parseIsoDateTime("2026-03-10", plusFive)), utc(2026, 3, 9, 19));
    EXPECT_EQ(micros(*vx::parseIsoDateTime("2026-03-10T05:00:00Z", plusFive)), utc(2026, 3, 10, 5));
}

// Three digits are written even when they are zero, and six as soon as anything lies below the
// millisecond. The 1969 row guards the rounding before the epoch: -0.5s has to become second 59
// plus 500 ms, which needs rounding down and not towards zero.
TEST(IsoTime, FormatsMillisecondsAndMicrosecondsOnlyWhenPresent) {
    // Dereferences the result unchecked, so it is only for texts that are known to parse.
    const auto at = [](const char* text) { return *vx::parseIsoDateTime(text); };
    const std::pair<const char*, const char*> formats[] = {
        {"2026-12-15T08:23:15Z", "2026-12-15T08:23:15.000Z"},
        {"2026-12-15T08:23:15.12Z", "2026-12-15T08:23:15.120Z"},
        {"2026-12-15T08:23:15.123456Z", "2026-12-15T08:23:15.123456Z"},
        {"2026-12-15T08:23:15.000001Z", "2026-12-15T08:23:15.000001Z"},
        {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
        {"2026-12-15T11:23:15+03:00", "2026-12-15T08:23:15.000Z"},
    };
    for (const auto& [text, formatted] : formats) EXPECT_EQ(vx::formatIsoUtc(at(text)), formatted) << text;
    // Nanoseconds below the microsecond are dropped, never rounded up into the next second.
    EXPECT_EQ(vx::formatIsoUtc(at("2026-12-15T08:23:59.999999Z") + 999ns), "2026-12-15T08:23:59.999999Z");

    // Has digits down to the last microsecond, so the round trip would show any that get lost.
    const auto sample = at("2026-12-15T08:23:15.654321Z");
    EXPECT_EQ(vx::parseIsoDateTime(vx::formatIsoUtc(sample)), sample);
    EXPECT_EQ(vx::formatLocalDateTime(vx::toLocalTime(sample, 3h)), "2026-12-15 11:23:15");
    // 01:00 minus two hours crosses midnight, the month and the year at once.
    EXPECT_EQ(vx::formatLocalDateTime(vx::toLocalTime(at("2026-01-01T01:00:00Z"), -2h)), "2025-12-31 23:00:00");
}

}  // namespace
