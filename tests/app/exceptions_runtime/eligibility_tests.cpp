/*
 * Checks how an eligibility verdict is read from a server reply, how it is turned into stored text
 * and back, and how it judges an account id. Replies and stored texts run through tables of input
 * and expected result, where nullopt means that no verdict could be read. The parser is handed the
 * wanted account and the time to stamp, so whole records can be compared against one fixed moment.
 */
#include <gtest/gtest.h>

#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/iso_time.h"

namespace vx::test {
namespace {

// Dereferenced without a check, so the text must stay parseable. The milliseconds matter: encode()
// is expected to print them back.
const auto kNow = *parseIsoDateTime("2026-12-15T08:23:15.123Z");

TEST(ParseClientFeatures, Table) {
    struct Case {
        const char* body;
        std::optional<VpnExceptionsEligibility> expected;
    };
    // The account is the text "123" in each record, so the first row also shows that a numeric 123
    // in a reply ends up as text.
    const auto record = [](bool enabled, bool defaultsOn) {
        return std::optional<VpnExceptionsEligibility>({"123", enabled, defaultsOn, kNow});
    };
    // A missing or null vpn_exceptions is a valid answer of "not enabled", while a wrong type,
    // such as "true" as text or a list, gives no verdict. The defaults count only together with
    // enabled: false with "on" gives (false, false).
    const std::vector<Case> cases = {
        {R"({"ok":true,"account":123,"features":{}})", record(false, false)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":null}})", record(false, false)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":true,"defaults":"on"}}})", record(true, true)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":true,"defaults":"off"}}})", record(true, false)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":true}}})", record(true, false)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":false,"defaults":"on"}}})", record(false, false)},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":{"enabled":"true"}}})", std::nullopt},
        {R"({"ok":true,"account":"123","features":{"vpn_exceptions":[]}})", std::nullopt},
        {R"({"ok":false,"account":"123","features":{}})", std::nullopt},
        {R"({"ok":true,"account":"123"})", std::nullopt},
        {R"({"ok":true,"account":"456","features":{}})", std::nullopt},
        {R"({"ok":true,"features":{}})", std::nullopt},
        {R"([1,2])", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseClientFeatures(Json::parse(c.body), "123", kNow), c.expected) << c.body;
    }
}

TEST(EligibilityRecord, StoredFormAndDecoding) {
    const VpnExceptionsEligibility record{"123", false, false, kNow};
    EXPECT_EQ(record.encode(), R"({"account":"123","enabled":false,"defaults":"off","at":"2026-12-15T08:23:15.123Z"})");
    EXPECT_EQ(VpnExceptionsEligibility::decode(record.encode()), record);
    // Without a time the "at" key is left out, not written as null.
    EXPECT_EQ((VpnExceptionsEligibility{"1", true, true, std::nullopt}.encode()),
              R"({"account":"1","enabled":true,"defaults":"on"})");

    struct Case {
        std::optional<std::string> text;
        std::optional<VpnExceptionsEligibility> expected;
    };
    // Account and enabled must have the right type, so a numeric account is refused here although
    // the reply parser takes one. An unreadable "at" costs only the time, and defaults "on"
    // survives next to enabled false, unlike in a reply.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"{not json", std::nullopt},
        {R"({"account":123,"enabled":true})", std::nullopt},
        {R"({"account":"123","enabled":"yes"})", std::nullopt},
        {R"({"account":"123","enabled":true})", VpnExceptionsEligibility{"123", true, false, std::nullopt}},
        {R"({"account":"123","enabled":false,"defaults":"on","at":"yesterday"})",
         VpnExceptionsEligibility{"123", false, true, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VpnExceptionsEligibility::decode(c.text), c.expected) << c.text.value_or("<none>");
    }
}

TEST(EligibilityRecord, Allows) {
    const VpnExceptionsEligibility open{"123", true, false, std::nullopt};
    EXPECT_TRUE(open.allows(std::string("123")));
    // Spaces around the current id are ignored.
    EXPECT_TRUE(open.allows(std::string(" 123 ")));
    EXPECT_FALSE(open.allows(std::string("456")));
    EXPECT_FALSE(open.allows(std::string("12a3")));
    EXPECT_FALSE(open.allows(std::nullopt));
    EXPECT_FALSE((VpnExceptionsEligibility{"123", false, false, std::nullopt}.allows(std::string("123"))));
    // The id "0" is refused even though the record is enabled and names the same id.
    EXPECT_FALSE((VpnExceptionsEligibility{"0", true, false, std::nullopt}.allows(std::string("0"))));
}

}  // namespace
}  // namespace vx::test
