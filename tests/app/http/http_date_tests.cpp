// The three HTTP date forms a recipient must accept, and what is not one of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/iso_time.h"
#include "app/http/http_date.h"

namespace vx {
namespace {

TEST(HttpDateTest, ReadsEveryFormAndRejectsNearMisses) {
    const auto now = *parseIsoDateTime("2023-11-14T22:13:20Z");
    struct Case {
        std::string text;
        std::optional<std::string> at;  // ISO form of the expected instant
    };
    const std::vector<Case> cases = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
        {"Sun Nov 16 08:49:37 1994", "1994-11-16T08:49:37Z"},
        // Two-digit years: up to 50 years ahead stays in this century, further ahead is the last.
        {"Tuesday, 14-Nov-73 22:13:20 GMT", "2073-11-14T22:13:20Z"},
        {"Wednesday, 14-Nov-74 22:13:20 GMT", "1974-11-14T22:13:20Z"},
        {"Friday, 01-Mar-24 00:00:00 GMT", "2024-03-01T00:00:00Z"},
        {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
        {"sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
        {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
        {"Sun Nov 6 08:49:37 1994", std::nullopt},
        {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
        {"Sun, 06 Nov 9999 08:49:37 GMT", std::nullopt},  // beyond what the clock holds
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto at = parseHttpDate(c.text, now);
        ASSERT_EQ(at.has_value(), c.at.has_value()) << c.text;
        if (at) EXPECT_EQ(formatIsoUtc(*at), formatIsoUtc(*parseIsoDateTime(*c.at))) << c.text;
    }
}

}  // namespace
}  // namespace vx
