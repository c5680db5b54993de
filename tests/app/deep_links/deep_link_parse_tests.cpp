// From link text to what it asks for.
#include <gtest/gtest.h>

#include "app/deep_links/deep_link.h"
#include "app/deep_links/link_address.h"

namespace vx {
namespace {

// The three hosts have separate jobs in the rows below. Login and store-pass pages are accepted on
// the first, "/fullvpn/open" on the second, and store and return addresses must point at the
// third. So the same path "/fullvpn/open?h=x" on veltrix.test asks for nothing.
const DeepLinkHosts kHosts{"veltrix.test", "pay.veltrix.test", "store.game.test"};

// Rows name only the fields a link should yield; the defaults leave the rest empty. The mode has
// to be given for "import" rows, because an import without a mode word expects vorn, while a
// "fullvpn" link expects no mode.
AccountLink account(std::optional<std::string> chat, std::optional<std::int64_t> tg = {},
                    std::optional<std::string> handoff = {}, std::optional<std::string> tag = {},
                    std::optional<VpnMode> mode = {}, std::optional<std::string> unknown = {}) {
    // The values go in by position. The hand-over token and the tag have the same type, so
    // swapping them would still compile.
    return AccountLink{std::move(chat), tg, std::move(handoff), std::move(tag), mode, std::move(unknown)};
}

struct Case {
    std::string link;
    DeepLinkAction action;
};

// std::monostate is the answer for a link that asks for nothing, while RefusedAccountLink marks an
// account link whose chat id was no good. "import?chat=12a" is therefore refused, but
// "fullvpn?tg=abc", which never gave a chat id, is plain nothing.
TEST(DeepLinkParse, EachLinkGivesItsAction) {
    // 128 characters is the longest login code accepted. The row that adds one more "a" makes 129
    // and expects nothing, so both sides of the limit are held.
    const std::string code128(128, 'a');
    // A bad optional part is dropped without losing the link: a fragment that does not decode
    // ("%zz", "%FF") falls back to the query, and a 20-digit tg too big for 64 bits leaves the
    // 20-digit chat id standing. A 21-digit chat id is refused. Keys and mode words are
    // case-sensitive, so "CODE" finds nothing and "Gaming" is an unknown mode.
    const std::vector<Case> cases = {
        // Login links: fragment "t", then query "t", then query "code".
        {"https://veltrix.test/login#x=1&=2&t=ABC_1-2", LoginLinkIntent{"ABC_1-2"}},
        {"https://veltrix.test/login/again?t=Q1&code=C2", LoginLinkIntent{"Q1"}},
        {"https://veltrix.test/login?t=QUERY#t=%zz", LoginLinkIntent{"QUERY"}},
        {"https://veltrix.test/login?t=QUERY#t=%FF", LoginLinkIntent{"QUERY"}},
        {"https://VELTRIX.test:443/login?code=%20C3%20", LoginLinkIntent{"C3"}},
        {"veltrix://login?code=C0DE", LoginLinkIntent{"C0DE"}},
        {"veltrix://login?t=" + code128, LoginLinkIntent{code128}},
        {"veltrix://login?t=" + code128 + "a", std::monostate{}},
        {"veltrix://login?t=a%20b", std::monostate{}},
        {"veltrix://login", std::monostate{}},
        {"veltrix://login?CODE=111111", std::monostate{}},
        {"https://veltrix.test/loginx?t=A", std::monostate{}},
        {"http://veltrix.test/login?t=A", std::monostate{}},
        {"https://other.test/login?t=A", std::monostate{}},
        // The payment page's hand-over token.
        {"https://pay.veltrix.test/fullvpn/open?h=tok-1", HandoffLink{"tok-1"}},
        {"https://pay.veltrix.test/fullvpn/open?h=" + std::string(kMaxHandoffTokenLength + 1, 'h'), std::monostate{}},
        {"https://pay.veltrix.test/fullvpn/open", std::monostate{}},
        {"https://veltrix.test/fullvpn/open?h=x", std::monostate{}},
        // Store pass and gift.
        {"https://veltrix.test/store-pass?token=t&store_url=https://store.game.test/x",
         StorePassIntent{"https://store.game.test/x"}},
        {"https://veltrix.test/store-pass?token=t&store_url=http://store.game.test/x", StorePassIntent{std::nullopt}},
        {"veltrix://store-pass/start?token=t&return_url=https%3A%2F%2Fstore.game.test%2Fy",
         StorePassIntent{"https://store.game.test/y"}},
        {"veltrix://store-pass/start?return_url=https://store.game.test/y", std::monostate{}},
        {"veltrix://gift-vpn/start?token=t&return_url=https://store.game.test/g",
         GiftVpnIntent{"https://store.game.test/g"}},
        {"veltrix://gift-vpn/start?token=t&return_url=http://store.game.test/g", std::monostate{}},
        {"veltrix://gift-vpn/start?token=t&return_url=https://evil.test/g", std::monostate{}},
        {"veltrix://gift-vpn/start?return_url=https://store.game.test/g", std::monostate{}},
        // Account hand-over and connect requests.
        {"veltrix://import?chat=700100201&tg=55&tag=%23abc123&mode=gaming",
         account("700100201", 55, {}, "ABC123", VpnMode::gamingFirst)},
        {"veltrix://import?chat=700100201", account("700100201", {}, {}, {}, VpnMode::vorn)},
        {"veltrix://import?tag=GOO", account({}, {}, {}, {}, VpnMode::vorn)},
        {"veltrix://import?tag=ab", account({}, {}, {}, {}, VpnMode::vorn)},
        {"veltrix://import?chat=1&mode=turbo", account("1", {}, {}, {}, {}, "turbo")},
        {"veltrix://import?chat=12a", RefusedAccountLink{}},
        {"veltrix://import?chat=0", RefusedAccountLink{}},
        {"veltrix://import?chat=123456789012345678901", RefusedAccountLink{}},
        {"veltrix://import?chat=12345678901234567890&tg=99999999999999999999",
         account("12345678901234567890", {}, {}, {}, VpnMode::vorn)},
        {"veltrix://fullvpn?chat=700100200&handoff=h1", account("700100200", {}, "h1")},
        {"veltrix://fullvpn?tg=abc", std::monostate{}},
        {"veltrix://fullvpn?chat=%D9%A3", RefusedAccountLink{}},
        {"veltrix://fullvpn", std::monostate{}},
        {"veltrix://mode?to=off", ModeLink{VpnMode::off}},
        {"veltrix://mode", ModeLink{VpnMode::auto_}},
        {"veltrix://mode?to=", ModeLink{VpnMode::auto_}},
        {"veltrix://mode?to=Gaming", UnknownModeLink{"Gaming"}},
        {"veltrix://qa-fault?mux=1&set=x", QaFaultLink{"mux", "1", std::nullopt, std::nullopt, std::nullopt}},
        {"veltrix://qa-fault?uuid=u&sni=s&alt=a", QaFaultLink{"uuid", "u", "s", std::nullopt, std::nullopt}},
        {"veltrix://qa-fault?doors=h:1&alt=h:2,h:3&ca=c",
         QaFaultLink{"doors", "h:1", std::nullopt, std::nullopt, "h:2,h:3"}},
        {"veltrix://qa-fault?nothing=1", std::monostate{}},
        // Malformed and foreign.
        {"", std::monostate{}},
        {"veltrix:", std::monostate{}},
        {"veltrix:mode?to=off", std::monostate{}},
        {"not a link", std::monostate{}},
        {"veltrix://mo de?to=off", std::monostate{}},
        {"veltrix://mode?to=off\n", std::monostate{}},
        {"veltrix://unknown?to=off", std::monostate{}},
        {"ftp://veltrix.test/login?t=A", std::monostate{}},
        {"veltrix://mode:x?to=off", std::monostate{}},
        {"veltrix://mode?to=off&" + std::string(kMaxLinkLength, 'x'), std::monostate{}},
    };
    for (const Case& c : cases) {
        // On failure the index shows which kind of action came out; if it is the expected kind, a
        // field inside it differs. The link is cut to 120 characters because one row is longer
        // than kMaxLinkLength.
        EXPECT_TRUE(parseDeepLink(c.link, kHosts) == c.action)
            << c.link.substr(0, 120) << " gave alternative " << parseDeepLink(c.link, kHosts).index();
    }
}

// A login link gives its code, otherwise a "VX-" code is picked out of the text, and failing both
// the trimmed text comes back whole. In the Russian sentence the code ends at the comma, giving
// "VX-7F_2k"; a bare "VX-" has nothing after it and does not count as a code.
TEST(DeepLinkParse, ExtractCodeFindsTheCodeInPastedText) {
    struct ExtractCase {
        const char* text;
        const char* code;
    };
    const std::vector<ExtractCase> cases = {
        {"  VX-ABC123  ", "VX-ABC123"},
        {"Ваш код: VX-7F_2k, действует 10 минут", "VX-7F_2k"},
        {" https://veltrix.test/login#t=LINKCODE ", "LINKCODE"},
        {"veltrix://login?CODE=111111", "veltrix://login?CODE=111111"},
        {" 123456 ", "123456"},
        {"VX- and nothing", "VX- and nothing"},
    };
    for (const ExtractCase& c : cases) EXPECT_EQ(LoginLinkIntent::extractCode(c.text, kHosts), c.code) << c.text;
}

TEST(DeepLinkParse, PercentDecodingIsStrict) {
    EXPECT_EQ(percentDecode("a%20b+c"), "a b+c");
    // A plus sign becomes a space only when the second argument asks for it; "%20" is a space
    // either way.
    EXPECT_EQ(percentDecode("a%20b+c", true), "a b c");
    EXPECT_EQ(percentDecode("%D0%BA"), "к");
    // One bad escape fails the whole text. "%" and "%2" end too early, "zz" is not hexadecimal,
    // the byte FF never occurs in UTF-8, and C0 AF is an overlong spelling of "/", which UTF-8
    // forbids.
    for (const char* bad : {"%", "%2", "%zz", "%FF", "%C0%AF"}) EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

TEST(DeepLinkParse, LogWordsLoseControlCharacters) {
    // Each control character turns into one "?", here the escape and the newline. The printable
    // "[31m" stays, so the log still shows what was sent.
    EXPECT_EQ(sanitizedLogWord("turbo\x1b[31m\nred"), "turbo?[31m?red");
    EXPECT_EQ(sanitizedLogWord(std::string(100, 'w')).size(), 64u);
    EXPECT_EQ(sanitizedLogWord("ход"), "ход");
}

}  // namespace
}  // namespace vx
