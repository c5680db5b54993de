/*
 * Parses ISO date-times into UTC instants and formats instants back to text. Parsing moves one
 * Reader through date, time and zone in order and stops at the first part that does not fit. The
 * fields then become microseconds since the epoch, from which the zone offset is subtracted. A
 * text without a zone is local time, with the offset taken from a function the caller may supply.
 * Both formatters share civilFrom, which splits a count of microseconds into calendar fields.
 */
#include "app/foundation/time/iso_time.h"

#include <cstdint>
#include <cstdio>

#include "app/foundation/text/fixed_digits.h"
#include "app/foundation/time/system_zone.h"

namespace vx {
namespace {

using std::chrono::microseconds;

// A cursor over the text; every read checks its bounds, so no input can read past the end.
class Reader {
public:
    explicit Reader(std::string_view text) : _text(text) {}

    bool atEnd() const { return _pos == _text.size(); }
    // The end reads as '\0', so callers can compare without testing for it first. For the same
    // reason take() must not be asked for '\0'.
    char peek() const { return atEnd() ? '\0' : _text[_pos]; }

    bool take(char c) {
        if (peek() != c) {
            return false;
        }
        ++_pos;
        return true;
    }

    bool takeAnyOf(std::string_view choices) {
        if (atEnd() || choices.find(_text[_pos]) == std::string_view::npos) {
            return false;
        }
        ++_pos;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::optional<int> digits(std::size_t width) { return readFixedDigits(_text, _pos, width); }

    // `width` digits followed by `separator`.
    std::optional<int> digitsThen(std::size_t width, char separator) {
        // Digits stay consumed when the separator is missing; callers then give up on the whole
        // text.
        auto value = digits(width);
        if (!value || !take(separator)) {
            return std::nullopt;
        }
        return value;
    }

    // One or more digits read as microseconds; digits past the sixth only have to be digits.
    std::optional<std::int64_t> fraction() {
        std::int64_t micros = 0;
        std::size_t count = 0;
        while (!atEnd() && isDigit(peek())) {
            // The limit also keeps the value from overflowing on a long run of digits: ".1234567"
            // gives 123456.
            if (count < 6) {
                micros = micros * 10 + (peek() - '0');
            }
            ++count;
            ++_pos;
        }
        if (count == 0) {
            return std::nullopt;
        }
        // Short fractions are scaled up to six digits: ".5" reads as 5 and becomes 500000.
        for (std::size_t i = count; i < 6; ++i) {
            micros *= 10;
        }
        return micros;
    }

private:
    std::string_view _text;
    std::size_t _pos = 0;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int64_t micros = 0;
};

// Reads "HH:MM" with optional seconds, and a fraction only after seconds. What follows is left for
// the caller.
std::optional<TimeOfDay> readTime(Reader& in) {
    TimeOfDay t;
    const auto hour = in.digitsThen(2, ':');
    // A missing hour makes the minute missing too, so one test covers both.
    const auto minute = hour ? in.digits(2) : std::nullopt;
    if (!minute) {
        return std::nullopt;
    }
    t.hour = *hour;
    t.minute = *minute;
    if (in.take(':')) {
        const auto second = in.digits(2);
        if (!second) {
            return std::nullopt;
        }
        t.second = *second;
        if (in.take('.')) {
            const auto micros = in.fraction();
            if (!micros) {
                return std::nullopt;
            }
            t.micros = *micros;
        }
    }
    // Two digits can hold up to 99, so ranges are checked here. "24:00" and a leap second of 60
    // are refused.
    if (t.hour > 23 || t.minute > 59 || t.second > 59) {
        return std::nullopt;
    }
    return t;
}

// Seconds east of UTC; none for a malformed zone.
std::optional<int> readZone(Reader& in) {
    if (in.takeAnyOf("Zz")) {
        return 0;
    }
    const char sign = in.peek();
    if (!in.takeAnyOf("+-")) {
        return std::nullopt;
    }
    const auto hours = in.digits(2);
    if (!hours) {
        return std::nullopt;
    }
    int minutes = 0;
    // The minutes may be left out: "+03" is a whole zone.
    if (!in.atEnd()) {
        // The colon's absence is no error, but once it is there two digits must follow.
        in.take(':');  // "+03:00" and "+0300" alike
        const auto mm = in.digits(2);
        if (!mm) {
            return std::nullopt;
        }
        minutes = *mm;
    }
    // This keeps every offset below one day.
    if (*hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    // "-05:30" gives 5 * 3600 + 30 * 60 = 19800, returned as -19800.
    const int offset = *hours * 3600 + minutes * 60;
    return sign == '-' ? -offset : offset;
}

struct Civil {
    int year;
    unsigned month;
    unsigned day;
    long hour;
    long minute;
    long second;
    // The part below one second, 0 to 999999.
    long micros;
};

Civil civilFrom(microseconds sinceEpoch) {
    using namespace std::chrono;
    // Rounding down, not toward zero, keeps the time of day non-negative before 1970: -1
    // microsecond is 23:59:59.999999 on 1969-12-31.
    const auto day = floor<days>(sinceEpoch);
    const year_month_day ymd{sys_days(day)};
    const hh_mm_ss<microseconds> tod{sinceEpoch - day};
    return {static_cast<int>(ymd.year()),         static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()),      static_cast<long>(tod.hours().count()),
            static_cast<long>(tod.minutes().count()), static_cast<long>(tod.seconds().count()),
            static_cast<long>(tod.subseconds().count())};
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text) {
    return parseIsoDateTime(text, systemLocalOffset);
}

std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(std::string_view text,
                                                                      const ZoneOffset& localOffset) {
    using namespace std::chrono;
    Reader in(text);
    const auto y = in.digitsThen(4, '-');
    // Each field is read only if the one before it was, so testing the day covers all three.
    const auto m = y ? in.digitsThen(2, '-') : std::nullopt;
    const auto d = m ? in.digits(2) : std::nullopt;
    if (!d) {
        return std::nullopt;
    }
    const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
    // Refuses days the month does not have, such as 2023-02-29, as well as month 13 or day 0.
    if (!date.ok()) {
        return std::nullopt;
    }

    // Stays at midnight when the text is a date alone, which is then taken as local time.
    TimeOfDay time;
    std::optional<int> offsetSeconds;  // none: local time
    if (!in.atEnd()) {
        if (!in.takeAnyOf("Tt ")) {
            return std::nullopt;
        }
        const auto t = readTime(in);
        if (!t) {
            return std::nullopt;
        }
        time = *t;
        if (!in.atEnd()) {
            offsetSeconds = readZone(in);
            // Anything left after the zone makes the whole text invalid.
            if (!offsetSeconds || !in.atEnd()) {
                return std::nullopt;
            }
        }
    }

    // Years 0000-9999 keep this well inside 64 bits; the clock's own range is checked after.
    const std::int64_t wallSeconds = std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 +
                                     time.hour * 3600 + time.minute * 60 + time.second;
    // The clock may tick finer than a microsecond, and its range is then narrower than 64 bits of
    // microseconds. With nanosecond ticks it spans roughly the years 1677 to 2262.
    constexpr std::int64_t kMax = duration_cast<microseconds>(system_clock::duration::max()).count();
    constexpr std::int64_t kMin = duration_cast<microseconds>(system_clock::duration::min()).count();
    // Zone offsets stay below a day, so a wall time this far inside the range can be shifted safely.
    constexpr std::int64_t kDayMicros = 86'400'000'000;
    const auto inRange = [&](std::int64_t micros) { return micros <= kMax && micros >= kMin; };
    const auto instant = [](std::int64_t micros) {
        // Converting to finer ticks multiplies the count, so the value must have passed inRange
        // first or it could overflow.
        return system_clock::time_point(duration_cast<system_clock::duration>(microseconds(micros)));
    };
    const std::int64_t wallMicros = wallSeconds * 1'000'000 + time.micros;
    if (!offsetSeconds) {
        // Both lookups below build an instant from the wall time before the offset is settled, so
        // a day of room is required on either side.
        if (!inRange(wallMicros - kDayMicros) || !inRange(wallMicros + kDayMicros)) {
            return std::nullopt;
        }
        // The offset in force at the wall time read as UTC is a first guess; the offset at the
        // instant that guess gives is right except around a change.
        const std::int64_t guess = localOffset(instant(wallMicros)).count();
        // In a zone two hours ahead, wall time 12:00 gives a guess of 7200 seconds, so the offset
        // is asked again at 10:00 UTC.
        offsetSeconds = static_cast<int>(localOffset(instant(wallMicros - guess * 1'000'000)).count());
    }
    // Zones east of UTC are ahead of it, so their offset is subtracted: 12:00+03:00 is 09:00 UTC.
    const std::int64_t micros = wallMicros - std::int64_t{*offsetSeconds} * 1'000'000;
    // Needed for texts with their own zone, which skipped the range test above.
    if (!inRange(micros)) {
        return std::nullopt;
    }
    return instant(micros);
}

std::string formatIsoUtc(std::chrono::system_clock::time_point at) {
    // Ticks finer than a microsecond are dropped, rounding toward the past.
    const Civil c = civilFrom(std::chrono::floor<microseconds>(at.time_since_epoch()));
    char text[40];
    int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ld", c.year, c.month,
                               c.day, c.hour, c.minute, c.second, c.micros / 1000);
    // Three decimals are always written, and three more only when needed, so no microsecond is
    // lost: 120000 gives ".120Z" and 123456 gives ".123456Z".
    if (c.micros % 1000 != 0) {
        length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%03ld",
                                c.micros % 1000);
    }
    return std::string(text, static_cast<std::size_t>(length)) + "Z";
}

// Prints the fields of `at` as they stand: no offset is applied and no zone is written. Fractions
// of a second are left out, not rounded up.
std::string formatLocalDateTime(LocalTime at) {
    const Civil c = civilFrom(std::chrono::floor<microseconds>(at.time_since_epoch()));
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", c.year, c.month,
                                     c.day, c.hour, c.minute, c.second);
    return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace vx
