/*
 * Parses the text of an HTTP date into a system_clock time point, or gives nothing. parseHttpDate
 * tries the three layouts in turn, each on a fresh Cursor from the start of the text, and accepts
 * one only when its reader also used up the whole text. The readers share one Fields, and a failed
 * attempt may leave some of it filled; that does no harm, because a reader that succeeds writes
 * all six values. Ranges are checked once at the end, for all layouts alike.
 */
#include "app/http/http_date.h"

#include <array>
#include <cstdint>

#include "app/foundation/text/fixed_digits.h"

namespace vx {
namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor that checks its bounds on every read. Names compare exactly (HTTP dates are case-sensitive).
class Cursor {
public:
    explicit Cursor(std::string_view text) : _text(text) {}

    bool atEnd() const { return _pos == _text.size(); }

    bool take(std::string_view literal) {
        // substr cuts the length at the end of the text, so a literal longer than what is left
        // simply compares unequal. The position moves only on a match, which lets a caller try
        // another literal at the same place.
        if (_text.substr(_pos, literal.size()) != literal) {
            return false;
        }
        _pos += literal.size();
        return true;
    }

    // Consumes the first name found at the cursor and gives its index in the table, so the order
    // of the table carries the meaning.
    template <std::size_t N>
    std::optional<unsigned> name(const std::array<std::string_view, N>& names) {
        for (std::size_t i = 0; i < N; ++i) {
            if (take(names[i])) {
                return static_cast<unsigned>(i);
            }
        }
        return std::nullopt;
    }

    std::optional<int> digits(std::size_t width) { return readFixedDigits(_text, _pos, width); }

private:
    std::string_view _text;
    std::size_t _pos = 0;
};

struct Fields {
    int year = 0;
    unsigned month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "08:49:37"
bool readClock(Cursor& in, Fields& f) {
    const auto h = in.digits(2);
    // A failed step leaves an empty optional that makes the following steps empty too, so testing
    // the last one covers all three. Nothing is written to the fields before that test.
    const auto m = h && in.take(":") ? in.digits(2) : std::nullopt;
    const auto s = m && in.take(":") ? in.digits(2) : std::nullopt;
    if (!s) {
        return false;
    }
    f.hour = *h;
    f.minute = *m;
    f.second = *s;
    return true;
}

bool readMonth(Cursor& in, Fields& f) {
    const auto month = in.name(kMonths);
    if (!month) {
        return false;
    }
    // The table counts from 0 and the calendar from 1: "Nov" is found at index 10 and becomes 11.
    f.month = *month + 1;
    return true;
}

// ", 06 Nov 1994 08:49:37 GMT" after the short weekday.
bool readFixdate(Cursor& in, Fields& f) {
    const auto day = in.take(", ") ? in.digits(2) : std::nullopt;
    if (!day || !in.take(" ") || !readMonth(in, f) || !in.take(" ")) {
        return false;
    }
    const auto year = in.digits(4);
    if (!year || !in.take(" ") || !readClock(in, f) || !in.take(" GMT")) {
        return false;
    }
    f.day = *day;
    f.year = *year;
    return true;
}

// ", 06-Nov-94 08:49:37 GMT" after the long weekday.
bool readRfc850(Cursor& in, Fields& f, int currentYear) {
    const auto day = in.take(", ") ? in.digits(2) : std::nullopt;
    if (!day || !in.take("-") || !readMonth(in, f) || !in.take("-")) {
        return false;
    }
    const auto yy = in.digits(2);
    if (!yy || !in.take(" ") || !readClock(in, f) || !in.take(" GMT")) {
        return false;
    }
    f.day = *day;
    // The most recent year with these last two digits that is not more than 50 years ahead.
    int year = currentYear - currentYear % 100 + *yy;
    // With a current year of 2024, "94" first gives 2094, which is past 2074 and becomes 1994,
    // while "74" gives 2074 and stays.
    if (year > currentYear + 50) {
        year -= 100;
    }
    f.year = year;
    return true;
}

// " Nov  6 08:49:37 1994" after the short weekday.
bool readAsctime(Cursor& in, Fields& f) {
    if (!in.take(" ") || !readMonth(in, f) || !in.take(" ")) {
        return false;
    }
    // The blank after the month is already consumed, so a second blank means a padded one-digit
    // day: "Nov  6" reads one digit, "Nov 16" reads two.
    const auto day = in.take(" ") ? in.digits(1) : in.digits(2);
    if (!day || !in.take(" ") || !readClock(in, f) || !in.take(" ")) {
        return false;
    }
    const auto year = in.digits(4);
    if (!year) {
        return false;
    }
    f.day = *day;
    f.year = *year;
    return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text,
                                                                   std::chrono::system_clock::time_point utcNow) {
    using namespace std::chrono;
    Fields f;
    bool read = false;
    {
        Cursor in(text);
        // Long names first: "Sunday" also starts with "Sun".
        if (in.name(kLongDays)) {
            // The year is taken from the UTC calendar day of utcNow, since the date itself is in
            // GMT.
            const int currentYear = static_cast<int>(year_month_day{floor<days>(utcNow)}.year());
            read = readRfc850(in, f, currentYear) && in.atEnd();
        }
    }
    if (!read) {
        Cursor in(text);
        read = in.name(kShortDays) && readFixdate(in, f) && in.atEnd();
    }
    if (!read) {
        Cursor in(text);
        read = in.name(kShortDays) && readAsctime(in, f) && in.atEnd();
    }
    if (!read) {
        return std::nullopt;
    }
    // Building a year_month_day checks nothing; ok() below is what refuses a day such as 31 Feb.
    const year_month_day date{year(f.year), month(f.month), day(static_cast<unsigned>(f.day))};
    // A leap second (60) is allowed by the grammar; it counts as the next second.
    if (!date.ok() || f.hour > 23 || f.minute > 59 || f.second > 60) {
        return std::nullopt;
    }
    // Widened to 64 bits before multiplying. For 06 Nov 1994 08:49:37 this is 9075 days * 86400 +
    // 31777 = 784111777.
    const std::int64_t seconds =
        std::int64_t{sys_days(date).time_since_epoch().count()} * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    constexpr std::int64_t kMax = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    constexpr std::int64_t kMin = duration_cast<std::chrono::seconds>(system_clock::duration::min()).count();
    // A four-digit year can lie beyond what the clock's duration holds: with 64-bit nanoseconds
    // the end is in 2262. The comparison is made in seconds, before the cast below could overflow.
    if (seconds > kMax || seconds < kMin) {
        return std::nullopt;
    }
    return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(seconds)));
}

}  // namespace vx
