/*
 * Tests the path from what a user types to a stored exception domain and back to readable text.
 * checkExceptionDomain cleans the input and gives either a normalised ASCII domain or a reason for
 * refusal, and message() turns that reason into the user's text. Cyrillic names are stored in
 * punycode, so the encoder and decoder are tested on their own, with malformed labels too.
 * displayDomain then turns stored labels back into letters.
 */
#include <gtest/gtest.h>

#include "app/exceptions/punycode.h"
#include "app/exceptions/vpn_exception_domain.h"
#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

// Exactly one of domain and rejection is filled in each row, the same rule the loop checks on the
// result.
struct DomainCase {
    std::string input;
    std::optional<std::string> domain;
    std::optional<DomainRejection> rejection;
};

TEST(ExceptionDomainCheck, NormalisesOrRefusesWhatUsersType) {
    using R = DomainRejection;
    std::string longCyrillic;
    // 60 letters look short enough for the 63-character label limit, but punycode needs at least
    // one digit per letter plus the four characters of "xn--", so 64 or more.
    for (int i = 0; i < 60; ++i) longCyrillic += "ж";
    const DomainCase cases[] = {
        {"  HTTPS://User:Pw@Shop.Example.COM:8443/path?q=1#frag ", "shop.example.com", {}},
        {"\xEF\xBB\xBF\xE3\x80\x80" "example.com\t", "example.com", {}},
        {"*.*.example.com.", "example.com", {}},
        {".example.com..", "example.com", {}},
        {"a.*.example.com", {}, R::invalid},
        {"", {}, R::empty},
        {"   ", {}, R::empty},
        {"*.", {}, R::empty},
        {"[2001:db8::1]:443", {}, R::ipLiteral},
        {"2001:db8::1", {}, R::ipLiteral},
        {"999.1.1.1", {}, R::ipLiteral},
        {"http://10.0.0.1:8080/", {}, R::ipLiteral},
        {"1.2.3.4.5", {}, R::invalid},
        {"localhost", {}, R::invalid},
        {"example.123", {}, R::invalid},
        {"ex_ample.com", {}, R::invalid},
        {"-example.com", {}, R::invalid},
        {std::string(64, 'a') + ".com", {}, R::invalid},
        {std::string(63, 'a') + ".com", std::string(63, 'a') + ".com", {}},
        {"com.ru", {}, R::tooBroad},
        {"github.io", {}, R::tooBroad},
        {"shop.com.ru", "shop.com.ru", {}},
        {"ПРИМЕР.РФ", "xn--e1afmkfd.xn--p1ai", {}},
        {"пример.com", "xn--e1afmkfd.com", {}},
        {"приmер.рф", {}, R::mixedScript},
        {"café.com", {}, R::mixedScript},
        {"éé.com", {}, R::invalid},
        {"αβγ.com", {}, R::invalid},
        {"-пример.рф", {}, R::invalid},
        {longCyrillic + ".рф", {}, R::invalid},
        {"example\xE3\x80\x82" "com", "example.com", {}},
        {"example\xEF\xBC\x8E" "com", "example.com", {}},
        {"example\xEF\xBD\xA1" "com", "example.com", {}},
        {"example.com\xE3\x80\x82", {}, R::invalid},
        {"veltrix.app", {}, R::protectedService},
        {"api.veltrix.app", {}, R::protectedService},
        {"korrand.com", {}, R::protectedService},
        {"play.vornstars.com", {}, R::protectedService},
        {"cloudflare.com", {}, R::sharedInfrastructure},
        {"d1.cloudfront.net", {}, R::sharedInfrastructure},
    };
    for (const DomainCase& c : cases) {
        const DomainCheck check = checkExceptionDomain(c.input);
        EXPECT_EQ(check.domain, c.domain) << c.input;
        EXPECT_EQ(check.rejection, c.rejection) << c.input;
        // Both empty or both filled would leave a caller unsure whether to store the domain, so
        // the two flags must differ.
        EXPECT_NE(check.domain.has_value(), check.rejection.has_value()) << c.input;
    }
}

TEST(ExceptionDomainCheck, TextAlreadyInItsPlainFormGetsTheSameVerdictAsTypedText) {
    // Plain text takes a shorter way through the check; typed in capitals behind a scheme the same
    // domain takes the long way, and both must agree.
    for (const std::string& plain : std::vector<std::string>{"example.com", "a.b.example.ru", "veltrix.app", "api.veltrix.app", "app", "korrand-id.com",
          "id.korrand-id.com", "cloudflare.net", "cdn.cloudflare.net", "net", "com.ru", "x.com.ru", "1.2.3.4",
          "1.2.3.4.5", "example.123", "-bad.ru", "bad-.ru", "xn--e1afmkfd.xn--p1ai", "xn--.ru", "a-b.c-d.ru",
          std::string(250, 'a') + ".ru"}) {
        std::string typed = "HTTPS://" + plain + "/path";
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const DomainCheck fast = checkExceptionDomain(plain);
        const DomainCheck slow = checkExceptionDomain(typed);
        EXPECT_EQ(fast.domain, slow.domain) << plain;
        EXPECT_EQ(fast.rejection, slow.rejection) << plain;
    }
}

TEST(ExceptionDomainCheck, RejectionsCarryTheirUserTexts) {
    using R = DomainRejection;
    // The texts are compared word for word, so changing the wording for users means changing it
    // here too.
    const std::pair<R, std::string_view> texts[] = {
        {R::empty, "Введите адрес сайта."},
        {R::invalid, "Это не похоже на адрес сайта."},
        {R::ipLiteral, "IP-адреса добавлять нельзя — только адрес сайта."},
        {R::tooBroad, "Слишком широкое правило: так напрямую пошли бы многие чужие сайты."},
        {R::mixedScript, "Адрес смешивает латиницу и кириллицу — так выглядят поддельные сайты."},
        {R::protectedService, "Этот адрес нужен самому Veltrix или игре и всегда идёт через VPN."},
        {R::sharedInfrastructure, "Это общая сеть доставки многих сайтов — её нельзя пустить напрямую целиком."},
    };
    for (const auto& [rejection, text] : texts) EXPECT_EQ(message(rejection), text) << toString(rejection);
    EXPECT_EQ(toString(R::tooBroad), "DomainRejection.tooBroad");
}

TEST(ExceptionDomainCheck, DomainWithinNeedsADotBeforeTheSuffix) {
    EXPECT_TRUE(domainWithin("example.com", "example.com"));
    EXPECT_TRUE(domainWithin("m.example.com", "example.com"));
    // The text does end in "example.com", but with no dot before it this is another site's name. A
    // plain suffix test would wrongly accept it.
    EXPECT_FALSE(domainWithin("badexample.com", "example.com"));
    // The order of arguments matters: a parent domain does not lie within its own subdomain.
    EXPECT_FALSE(domainWithin("example.com", "m.example.com"));
}

TEST(Punycode, KnownLabelsRoundTrip) {
    // The codes stand without "xn--". Plain letters come first, followed by a hyphen, so "bücher"
    // gives "bcher-kva"; an all-Cyrillic label has none and starts straight with its digits. The
    // emoji row covers a character above U+FFFF.
    const std::pair<std::string, std::string> known[] = {
        {"пример", "e1afmkfd"}, {"рф", "p1ai"}, {"яндекс", "d1acpjx3f"},
        {"испытание", "80akhbyknj4f"}, {"bücher", "bcher-kva"}, {"münchen", "mnchen-3ya"},
        {"a😀b", "ab-no82a"},
    };
    for (const auto& [label, code] : known) {
        EXPECT_EQ(punycodeEncode(label), code) << label;
        // The encoder returns the bare code, while the decoder expects the prefix, so the test
        // adds it by hand.
        EXPECT_EQ(punycodeDecodeLabel("xn--" + code), label) << code;
    }
    EXPECT_EQ(punycodeDecodeLabel("example"), "example") << "no prefix: unchanged";
    EXPECT_EQ(punycodeEncode("a\xff"), std::nullopt) << "invalid UTF-8";
}

TEST(Punycode, MalformedLabelsDecodeToNoneAndNeverToInvalidUtf8) {
    // Each label is broken in its own way, and the decoder must answer with no value instead of a
    // partly decoded text.
    const char* malformed[] = {
        "xn--E1AFMKFD",        // upper-case digits
        "xn--e1afmkf!",        // not a digit
        "xn---abc",            // the delimiter is the first character: decoding starts at "-"
        "xn--99999999999a",    // overflows 32 bits
        "xn--zzzzzzzzzzzz",    // overflows 32 bits
        "xn--a-\xff",          // not UTF-8
    };
    for (const char* label : malformed) EXPECT_EQ(punycodeDecodeLabel(label), std::nullopt) << label;

    // Results that are no Unicode scalar value are refused rather than written as bad UTF-8.
    EXPECT_EQ(punycodeDecodeLabel("xn--ib9b"), std::nullopt) << "U+D800";
    EXPECT_EQ(punycodeDecodeLabel("xn--dn32g"), "\xF4\x8F\xBF\xBF") << "U+10FFFF is the last valid one";
    // One past the last Unicode code point. Together with the row above it fixes the upper limit
    // exactly.
    EXPECT_EQ(punycodeDecodeLabel("xn--en32g"), std::nullopt) << "U+110000";
}

// Labels are decoded one by one, so a bad label stays as stored while its neighbour is still shown
// in letters. "xn--E1AFMKFD" is such a label because the decoder refuses upper-case digits.
TEST(DisplayDomain, ShowsPunycodeLabelsDecodedAndBadOnesAsStored) {
    EXPECT_EQ(displayDomain("xn--e1afmkfd.xn--p1ai"), "пример.рф");
    EXPECT_EQ(displayDomain("shop.xn--p1ai"), "shop.рф");
    EXPECT_EQ(displayDomain("xn--E1AFMKFD.xn--p1ai"), "xn--E1AFMKFD.рф");
    EXPECT_EQ(displayDomain("xn--e1afmkf!.com"), "xn--e1afmkf!.com");
}

}  // namespace
}  // namespace vx
