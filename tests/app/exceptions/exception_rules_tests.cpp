/*
 * Pins the rule set that holds the excepted domains, packages and program paths. The constructor
 * removes duplicates and covered sub-domains and sorts each list, so equal content gives equal
 * JSON and an equal fingerprint whatever the input order. Reading from JSON is lenient about types
 * and does not judge the items; that is left to the separate refusal check. Narrowing combines the
 * rules in force with the desired ones, so that the result excepts no more than either.
 */
#include <gtest/gtest.h>

#include "app/exceptions/vpn_exception_refusal.h"
#include "app/exceptions/vpn_exception_rules.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "app/foundation/json/fingerprint.h"
#include "app/foundation/json/json.h"
#include "tests/support/json_test_support.h"

namespace vx {
namespace {

using Strings = std::vector<std::string>;

TEST(ExceptionRules, ReduceDeduplicateAndSortButKeepDomainsAsGiven) {
    // Here m.mail.ru and news.mail.ru fall under mail.ru, while amail.ru only ends in the same
    // letters and stays. Capitals sort before small letters, and Cyrillic comes after both.
    const VpnExceptionRules rules({"m.mail.ru", "mail.ru", "news.mail.ru", "amail.ru", "Mail.RU", "Пример.рф", "mail.ru"},
                                  {"b.app", "a.app", "b.app"},
                                  {"D:/Apps/x.exe", "C:\\Games\\Tool.exe", "C:\\\\Games\\\\Tool.exe", "C:\\games\\tool.exe"});
    EXPECT_EQ(rules.domains(), (Strings{"Mail.RU", "amail.ru", "mail.ru", "Пример.рф"}))
        << "no case folding and no xn-- form: a domain differing in case is another entry";
    EXPECT_EQ(rules.androidPackages(), (Strings{"a.app", "b.app"}));
    EXPECT_EQ(rules.windowsExePaths(), (Strings{"C:\\Games\\Tool.exe", "C:\\games\\tool.exe", "D:\\Apps\\x.exe"}))
        << "paths that differ in case stay two entries";
}

TEST(ExceptionRules, OnlyADotMakesADomainCoverAnother) {
    // Both a.shop.ru and b.a.shop.ru end in ".shop.ru" and are dropped; x.a-shop.ru goes because
    // of a-shop.ru. The hyphen in a-shop.ru is no label boundary, so shop.ru does not cover it.
    const VpnExceptionRules rules(
        {"a.shop.ru", "a-shop.ru", "shop.ru", "x.a-shop.ru", "b.a.shop.ru", "ashop.ru", "shop.ru"});
    EXPECT_EQ(rules.domains(), (Strings{"a-shop.ru", "ashop.ru", "shop.ru"}));
    EXPECT_EQ(VpnExceptionRules::fromJson(rules.toJson())->domains(), rules.domains()) << "its own form reads back";
}

TEST(ExceptionRules, FingerprintIgnoresInputOrderAndFollowsTheJsonForm) {
    const VpnExceptionRules a({"b.ru", "a.ru"}, {}, {"C:/x/y.exe"});
    const VpnExceptionRules b({"a.ru", "b.ru", "a.ru"}, {}, {"C:\\x\\y.exe"});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.fingerprint(), b.fingerprint());
    EXPECT_EQ(canonicalJson(a.toJson()), R"({"domains":["a.ru","b.ru"],"android":[],"windows":["C:\\x\\y.exe"]})");
    EXPECT_EQ(a.fingerprint(), shortFingerprint(R"({"domains":["a.ru","b.ru"],"android":[],"windows":["C:\\x\\y.exe"]})"));
    // Case counts in the fingerprint, just as it does in the list of paths.
    EXPECT_NE(VpnExceptionRules({}, {}, {"C:\\x\\Y.exe"}).fingerprint(), VpnExceptionRules({}, {}, {"C:\\x\\y.exe"}).fingerprint());
    EXPECT_EQ(VpnExceptionRules().fingerprint().size(), 16u);
}

TEST(ExceptionRules, SortByUtf16Units) {
    // A path with a character beyond U+FFFF sorts before one with U+FF21, unlike in byte order.
    const VpnExceptionRules rules({}, {}, {"C:\\\xEF\xBC\xA1.exe", "C:\\\xF0\x9F\x98\x80.exe"});
    EXPECT_EQ(rules.windowsExePaths(), (Strings{"C:\\\xF0\x9F\x98\x80.exe", "C:\\\xEF\xBC\xA1.exe"}));
}

TEST(ExceptionRules, FromJsonTakesTextItemsOfListsOnly) {
    EXPECT_EQ(VpnExceptionRules::fromJson(test::parse("[]")), std::nullopt);
    // A value that is not a list reads as an empty list, and items that are not text are skipped,
    // so one bad key does not lose the others.
    const auto rules = VpnExceptionRules::fromJson(test::parse(R"({"domains":"a.ru","android":["x.y",1,null],"windows":{}})"));
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->domains().empty());
    EXPECT_EQ(rules->androidPackages(), (Strings{"x.y"}));
}

TEST(ExceptionRules, KeepInTunnelListsCoveredHostsInBuiltInOrder) {
    // The order is that of the built-in table, not the alphabet: top-fwz1 precedes ad.
    EXPECT_EQ(VpnExceptionRules({"mail.ru"}).keepInTunnel(), (Strings{"top-fwz1.mail.ru", "ad.mail.ru", "rs.mail.ru", "r3.mail.ru"}));
    // An excepted domain also covers the host of the same name, so ad.mail.ru lists itself but
    // none of its siblings.
    EXPECT_EQ(VpnExceptionRules({"ad.mail.ru", "yandex.ru"}).keepInTunnel(),
              (Strings{"ad.mail.ru", "mc.yandex.ru", "an.yandex.ru", "yabs.yandex.ru", "adfox.yandex.ru"}));
    EXPECT_TRUE(VpnExceptionRules({"example.com"}).keepInTunnel().empty());
}

TEST(ExceptionRules, RefusedItemNamesTheFirstRefusedKind) {
    EXPECT_EQ(refusedExceptionItem(VpnExceptionRules({"example.com"}, {"com.example.app"}, {"C:\\a\\b.exe"})), std::nullopt);
    // The package is refused as well, but sites are looked at first and only one kind is named.
    EXPECT_EQ(refusedExceptionItem(VpnExceptionRules({"veltrix.app"}, {"com.korrand.x"})), "site");
    EXPECT_EQ(refusedExceptionItem(VpnExceptionRules({"1.2.3.4"})), "site");
    EXPECT_EQ(refusedExceptionItem(VpnExceptionRules({}, {"com.android.chrome"}, {"C:\\x\\cmd.exe"})), "app");
    EXPECT_EQ(refusedExceptionItem(VpnExceptionRules({}, {}, {"C:\\x\\cmd.exe"})), "program");
    // A stored domain is checked as stored: one that is not in its own normal form is refused.
    const std::vector<std::pair<const char*, std::optional<std::string>>> stored = {
        {R"({"domains":["shop.example.com"]})", std::nullopt},
        {R"({"domains":["Shop.Example.COM"]})", "site"},
        {R"({"domains":["example.com","Example.com"]})", "site"},
        {R"({"domains":["пример.рф"]})", "site"},
        {R"({"domains":["xn--e1afmkfd.xn--p1ai"]})", std::nullopt},
    };
    for (const auto& [text, kind] : stored) {
        EXPECT_EQ(refusedExceptionItem(*VpnExceptionRules::fromJson(test::parse(text))), kind) << text;
    }
}

TEST(NarrowToDesired, NeverLetsMoreOutThanEither) {
    const VpnExceptionRules applied({"a.example.com", "example.org", "other.net"}, {"p.one", "p.two"},
                                    {"C:\\Игры\\Game.exe", "C:\\x\\y.exe"});
    // The set differs from the applied one in both directions: example.com is wider than
    // a.example.com, and sub.example.org is narrower than example.org.
    const VpnExceptionRules desired({"example.com", "sub.example.org"}, {"p.two"}, {"c:\\игры\\game.exe"});
    const auto narrowed = narrowToDesired(applied, desired);
    ASSERT_TRUE(narrowed);
    EXPECT_EQ(narrowed->domains(), (Strings{"a.example.com"})) << "only a sub-domain of example.org is desired";
    EXPECT_EQ(narrowed->androidPackages(), (Strings{"p.two"}));
    EXPECT_EQ(narrowed->windowsExePaths(), (Strings{"C:\\Игры\\Game.exe"})) << "compared without regard to case";

    // With nothing in common the result is no rule set at all, not an empty one. A missing side
    // gives the same.
    EXPECT_EQ(narrowToDesired(VpnExceptionRules({"example.org"}), VpnExceptionRules({"sub.example.org"})), std::nullopt);
    EXPECT_EQ(narrowToDesired(std::nullopt, desired), std::nullopt);
    EXPECT_EQ(narrowToDesired(applied, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vx
